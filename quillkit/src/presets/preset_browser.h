// The preset browser's model: browse order, search and filters, auditioning, stepping,
// keeping a sound or going back to the one current when browsing began.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/params.h"
#include "quillkit/src/presets/factory.h"

namespace orvel::presets {

inline constexpr const char* kPresetSearchFieldId = "preset-browser-search";
inline constexpr uint8_t kAllCategories = 255;

struct PresetBrowserMessage {
    enum class Kind : uint8_t {
        Toggle, // value: the id to remember for going back (255 none)
        Close,
        GoBack,
        Reload,
        Search, // text
        Confirm,
        Select,          // value: preset id
        Step,            // next: true next, false previous
        SetCategory,     // value: category code, 255 all
        ToggleCharacter, // value: bit number
        ClearFilters,
    };
    Kind kind = Kind::Close;
    uint8_t value = 255;
    bool next = false;
    std::string text;

    static PresetBrowserMessage toggle(uint8_t id) { return {Kind::Toggle, id, false, {}}; }
    static PresetBrowserMessage close() { return {Kind::Close, 255, false, {}}; }
    static PresetBrowserMessage go_back() { return {Kind::GoBack, 255, false, {}}; }
    static PresetBrowserMessage reload() { return {Kind::Reload, 255, false, {}}; }
    static PresetBrowserMessage search(std::string t) { return {Kind::Search, 255, false, std::move(t)}; }
    static PresetBrowserMessage confirm() { return {Kind::Confirm, 255, false, {}}; }
    static PresetBrowserMessage select(uint8_t id) { return {Kind::Select, id, false, {}}; }
    static PresetBrowserMessage step(bool next) { return {Kind::Step, 255, next, {}}; }
    static PresetBrowserMessage set_category(uint8_t c) { return {Kind::SetCategory, c, false, {}}; }
    static PresetBrowserMessage toggle_character(uint8_t bit) {
        return {Kind::ToggleCharacter, bit, false, {}};
    }
    static PresetBrowserMessage clear_filters() { return {Kind::ClearFilters, 255, false, {}}; }
};

// The search field's input handler.
PresetBrowserMessage browser_search_message(std::string text);

// The sound that was current when browsing began: its preset id and, when it differed
// from that preset (edited), every parameter's normalised value.
struct SoundBackup {
    uint8_t preset = 255;
    std::vector<fw::ParamChange> values; // empty: the factory preset as it is
};

// Every parameter's current value (when `modified`) and the "Preset" value.
SoundBackup capture_sound(fw::Params& params, bool modified);

struct PresetBrowserResult {
    uint8_t load = 255;        // factory preset to load now, 255 none
    bool focus_search = false; // focus the field kPresetSearchFieldId
    std::vector<fw::ParamChange>
        restore; // when not empty: apply these instead (going back to an edited sound)
};

// The preset bar's content and messages (the view draws it).
struct PresetHeader {
    std::string name;
    bool modified = false;
    enum class Detail : uint8_t { Category, Status, ErrorStatus } detail = Detail::Category;
    std::string detail_text; // the category name or the status title
    PresetBrowserMessage previous = PresetBrowserMessage::step(false);
    PresetBrowserMessage bar;
    PresetBrowserMessage next = PresetBrowserMessage::step(true);
};

struct PresetStatus {
    std::string title;
    bool is_error = false;
};

class PresetBrowser {
  public:
    std::vector<uint8_t> ids = browse_order();
    std::string search;
    uint16_t character_mask = 0;
    uint8_t category = kAllCategories;
    bool open = false;
    uint8_t opened_with = 255;

    // The sound to go back to, taken when browsing begins (opening, or the first
    // audition or step while closed); `capture` supplies it. Without a capture only the
    // preset id is kept. An edited sound left by steps while closed stays the one to go
    // back to when the browser opens, until a sound is kept or edited.
    using Capture = std::function<SoundBackup()>;
    PresetBrowserResult update(const PresetBrowserMessage& message, uint8_t current,
                               const Capture& capture = {});

    // The user changed the sound outside the browser: while it is closed, the sound that
    // was current before stepping is no longer what going back returns.
    void sound_edited() {
        if (!open) end_browsing();
    }

    bool matches(uint8_t id) const;
    std::vector<uint8_t> filtered(std::span<const uint8_t> list) const;
    std::vector<uint8_t> filtered() const { return filtered(ids); }
    std::vector<uint8_t> filtered_any_category(std::span<const uint8_t> list) const;
    bool filters_empty() const;
    const std::optional<SoundBackup>& backup() const { return backup_; }

    // `current` outside 0..99 counts as 0.
    static PresetHeader header(uint8_t current, bool modified, const std::optional<PresetStatus>& status);

  private:
    void take_backup(uint8_t current, const Capture& capture);
    void end_browsing() {
        backup_.reset();
        auditioned_ = false;
    }

    std::optional<SoundBackup> backup_;
    bool auditioned_ = false; // something was loaded since the backup
};

} // namespace orvel::presets
