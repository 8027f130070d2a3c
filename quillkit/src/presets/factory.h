// The 100 factory sounds: ids, names, categories, character tags and records, and the
// factory sound with its default performance routes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "quillkit/src/presets/preset_record.h"

namespace orvel::presets {

/// A sound's category, code 0..12.
enum class PresetCategory : uint8_t {
    Init,
    Bass,
    Lead,
    Keys,
    Pluck,
    Bell,
    Percussion,
    Strings,
    Brass,
    Vocal,
    Pad,
    Drone,
    Fx,
};
inline constexpr size_t kPresetCategoryCount = 13;
inline constexpr const char* const kPresetCategoryNames[] = {
    "Init",    "Bass",  "Lead",  "Keys", "Pluck", "Bell", "Percussion",
    "Strings", "Brass", "Vocal", "Pad",  "Drone", "FX",
};
std::string_view category_name(PresetCategory c);

/// Character tags: bits of a 16-bit mask.
enum PresetCharacter : uint16_t {
    kBright = 1u << 0,
    kDark = 1u << 1,
    kShort = 1u << 2,
    kSustained = 1u << 3,
    kEvolving = 1u << 4,
    kWide = 1u << 5,
    kInharmonic = 1u << 6,
};
inline constexpr size_t kCharacterCount = 7;
inline constexpr const char* const kCharacterNames[] = {"Bright",   "Dark", "Short",     "Sustained",
                                                        "Evolving", "Wide", "Inharmonic"};

inline constexpr size_t kFactoryPresetCount = 100;

// Ids ("init", "tenor_drone", ...) and names ("Init", "Tenor Drone", ...) in id order:
// the "Preset" parameter's enumeration lists.
std::span<const char* const> factory_preset_ids();
std::span<const char* const> factory_preset_names();

/// A factory preset id 0..99 (0 is "Init"). Ids outside 0..99 read as 0.
struct FactoryPreset {
    uint8_t id = 0;

    std::string_view name() const;
    PresetCategory category() const;
    // The character tags listed for the preset in the factory table.
    uint16_t listed_characters() const;
    // The character tags derived from the factory record (without the default routes).
    uint16_t characters() const;

    // A copy of the factory record.
    static PresetRecord record(uint8_t id);
    // The factory record with the default performance routes added in empty slots:
    // ModWheel -> VibratoDepth 0.5, Aftertouch -> VowelY 0.3, Velocity -> FormantShift
    // 0.1 and -> Bandwidth 0.2, Breath -> Breath 0.5, each only when no used route of the
    // factory record has that source.
    static PresetRecord sound(uint8_t id);
};

// The character tags of a record: Bright or Dark, Short, Sustained, Evolving, Wide.
uint16_t derive_characters(const PresetRecord& record);
// The names of the set bits 0..6, bit 0 first.
std::vector<std::string_view> character_names(uint16_t mask);
// The OR of the presets' character tags, limited to bits 0..6.
uint16_t characters_present(std::span<const uint8_t> ids);
// For each category in the given order, the ids of that category in list order.
std::vector<uint8_t> grouped_by_category(std::span<const uint8_t> categories, std::span<const uint8_t> ids);
// grouped_by_category of the categories 0..12 and the ids 0..99: the browse order.
std::vector<uint8_t> browse_order();

// A record with the default performance routes added (the step of FactoryPreset::sound).
PresetRecord with_default_routes(const PresetRecord& record);

} // namespace orvel::presets
