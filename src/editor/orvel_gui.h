// The editor application: the state the toolkit's loop owns while the window is open, the
// messages every control, panel and listener of the editor produces, and the update that
// applies them. Parameters are never copied here: they are read from the shared tree and
// changed only through the host context's gestures. Runs on the editor window's thread.
#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "framework/editor.h"
#include "quillkit/src/computer_keyboard/computer_keyboard.h"
#include "quillkit/src/presets/preset_browser.h"
#include "quillview/src/fx_rack/fx_rack_panel.h"
#include "quillview/src/widgets/keyboard.h"
#include "quillview/src/widgets/param_edit.h"
#include "quillview/src/widgets/reverb_envelope.h"
#include "src/editor/clipboard/sound_clipboard.h"
#include "src/editor/editor_display.h"
#include "src/editor/panels/modulation_panel.h"
#include "toolkit/runtime.h"

class NoteQueue;
class OscBuffer;
class PublishedValues;

namespace orvel {

class SynthParams;

// The shared handles the editor keeps for its lifetime. It only reads through them, except
// that it pushes notes into the queue and raises the tree's preset-applied flag.
struct EditorInit {
    std::shared_ptr<SynthParams> params;
    std::shared_ptr<NoteQueue> note_queue;
    std::shared_ptr<OscBuffer> scope;
    std::shared_ptr<PublishedValues> voice_snapshot; // 22 values
    std::shared_ptr<PublishedValues> source_values;  // 13 values
    std::shared_ptr<PublishedValues> dest_values;    // 64 values
    std::shared_ptr<std::atomic<bool>> redraw;       // raised for a result made off the editor thread
};

// The clock and the clipboard, which tests replace.
struct EditorServices {
    std::function<tk::Instant()> clock;               // the steady clock when empty
    preset_text::SoundClipboard* clipboard = nullptr; // the system clipboard when null
};

// A factory preset loaded from the browser, until the preset parameter shows it.
struct PendingPreset {
    uint8_t id = 0;
    uint8_t ticks_left = 30;
    tk::Instant since{0}; // when it was loaded: its timeout while no frame ticks arrive
};

// The preset bar's status text in place of the preset's subtitle.
struct StatusToast {
    const char* title = ""; // "Copied", "Copy failed", "Pasted" or "Paste failed"
    bool is_error = false;
    tk::Instant expires{0};
};

struct ShellMessage {
    struct Tick {};
    struct WindowResized {};
    using Browser = presets::PresetBrowserMessage;
    struct NoteOn {
        uint8_t note = 0;
    };
    struct NoteOff {
        uint8_t note = 0;
    };
    using ComputerKey = KeyEvent;
    // The expiry timer's: status texts, toasts and pending presets expire by elapsed time
    // when no frame ticks arrive (the host is not processing audio). Not a tick: the trail
    // and the displays stay.
    struct Expire {};
    // The left button or a finger pressed or lifted anywhere: when the last one lifts, every
    // drag is over, so a gesture still open belongs to a widget whose state a rebuild dropped.
    struct Contact {
        bool down = false;
        bool finger = false;
        uint64_t id = 0; // the finger's
    };

    std::variant<Tick, WindowResized, Browser, NoteOn, NoteOff, ComputerKey, Expire, Contact> value;
};

struct CopyPreset {};
struct PastePreset {};
struct SelectPage {
    size_t page = 0;
};
struct SetVowelTable {
    uint8_t table = 0;
};
struct FormantRowHovered {
    size_t row = 0;
};
struct FormantRowUnhovered {
    size_t row = 0;
};

// The editor's message; the alternatives' order is fixed.
using Message =
    std::variant<ShellMessage, ui::ParamEditMessage, CopyPreset, PastePreset, SelectPage, SetVowelTable,
                 FormantRowHovered, FormantRowUnhovered, ModulationMessage, FxRackMessage>;

// The editor frame: preset browser, status text, sounding notes, note input and the preset
// hand-over.
struct Shell {
    presets::PresetBrowser browser;
    std::vector<ui::KeyZone> keyboard_zones; // none yet: nothing in the editor adds one
    std::optional<StatusToast> status;
    std::array<bool, 128> active_notes{};
    fw::HostContext* context = nullptr;
    std::shared_ptr<NoteQueue> note_queue;
    std::optional<ComputerKeyboard> computer_keyboard; // only for a stand-alone host
    float keyboard_height = 48.0f;
    std::optional<PendingPreset> pending_preset;
    std::optional<std::pair<uint8_t, uint8_t>> keyboard_range;
    bool keyboard_inverted = false;
};

// True when loading the list would change some parameter: each target, snapped to a value
// the parameter can hold, against its current unmodulated normalised value (tolerance 1e-4).
bool sound_differs(const std::vector<fw::ParamChange>& changes);
// One edit message as the host context's gestures.
void apply_param_message(fw::HostContext& context, const ui::ParamEditMessage& message);

class OrvelGui final : public tk::Application {
  public:
    static constexpr size_t kTrailLength = 24;
    static constexpr uint8_t kPendingTicks = 30;
    static constexpr tk::Instant kStatusTime = std::chrono::milliseconds(1500);
    // Without frame ticks a pending preset lasts as long as its 31 ticks at 60 Hz.
    static constexpr tk::Instant kPendingTimeout = std::chrono::nanoseconds(31'000'000'000LL / 60);
    static constexpr tk::Instant kExpiryPeriod = std::chrono::milliseconds(100);
    // Frame ticks count as stopped when none came for this long.
    static constexpr tk::Instant kTickSilence = std::chrono::milliseconds(200);
    static constexpr float kNoteVelocity = 0.7f;

    OrvelGui(EditorInit init, fw::HostContext& context, EditorServices services = {});
    // Closing mid-drag: every gesture still open is ended and every note the editor still
    // holds is released.
    ~OrvelGui() override;
    OrvelGui(const OrvelGui&) = delete;
    OrvelGui& operator=(const OrvelGui&) = delete;

    tk::Task update(const tk::Message& message) override;
    tk::Task update(const Message& message);
    // The root: at every window size, the content at the scale that fits 900 x 580 into it.
    tk::Element view() override;
    tk::Element view_root();
    std::vector<tk::Subscription> subscription() override;
    tk::Color background() const override { return tk::Color::hex(0x08090A); }

    // The preset parameter's value when it lies in 1..99, else 0.
    uint8_t current_preset() const;
    // Whether a status text, a toast, a blink or a pending preset waits to expire (the expiry
    // timer runs meanwhile).
    bool waiting_to_expire(tk::Instant now) const;
    // Parameters whose Begin reached the host without an End yet.
    const std::vector<fw::Param*>& open_gestures() const { return open_gestures_; }
    tk::Instant now() const { return clock_(); }

    std::optional<uint8_t> edited_formant_row;
    std::optional<uint8_t> hovered_formant_row;
    ModulationPanel modulation;
    FxRackPanel fx_rack;
    // The reverb panel's impulse envelopes, computed off the editor thread.
    std::unique_ptr<ui::ReverbEnvelopes> reverb_envelopes;
    Shell shell;
    std::vector<tk::Point> trail; // oldest first, at most kTrailLength
    EditorDisplay display;
    EditorInit init;
    size_t page = 0;
    bool modified = false;

  private:
    tk::Element view_content();
    tk::Element top_bar();
    tk::Element page_body();
    tk::Element palette_strip();
    tk::Element keyboard();
    tk::Task tick();
    void expire();
    // Fingerprints of what the view is built from and of what it reads while drawing (the scope's
    // ring, the source values of the palette's meters, the display record and the trail, which the
    // voice page's displays and vowel pad read from this state), so that a tick that changed
    // neither costs no rebuild and no drawing, and one that changed only the second no rebuild.
    uint64_t view_inputs() const;
    uint64_t live_inputs() const;
    void handle_shell(const ShellMessage& m, tk::Task& task);
    void handle_param(const ui::ParamEditMessage& p);
    void apply_changes(std::vector<fw::ParamChange> changes);
    // A change the user makes to the sound (not a preset the browser loads).
    void apply_edit(std::vector<fw::ParamChange> changes);
    bool sound_modified() const;
    void push_note(GuiNoteEvent e);
    void end_open_gestures();
    void release_held_notes();
    void contact(const ShellMessage::Contact& c);
    tk::Task browse(const presets::PresetBrowserMessage& m);

    std::function<tk::Instant()> clock_;
    preset_text::SoundClipboard* clipboard_;
    std::vector<fw::Param*> open_gestures_;
    std::bitset<128> held_notes_; // notes the on-screen keyboard started and has not ended
    std::optional<tk::Instant> last_tick_;
    std::vector<const fw::Param*> params_; // every parameter, for view_inputs
    uint64_t built_inputs_ = 0;            // view_inputs when the view was last built
    uint64_t ticked_live_ = 0;             // live_inputs at the last tick
    bool left_down_ = false;
    std::vector<uint64_t> fingers_down_;
};

} // namespace orvel
