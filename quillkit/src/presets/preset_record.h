// The sound record: every setting of a sound but the effect order, the effect syncs,
// the reverb pre-delay and the pad assignments. Shared by the factory table and the
// sound text reader.
#pragma once

#include <array>
#include <cstdint>

#include "quillkit/src/params/enums.h"
#include "quillkit/src/params/fx/fx_defaults.h"

namespace orvel::presets {

/// One modulation route; destination None marks the slot empty.
struct PresetRoute {
    float amount = 0.0f; // -1..1
    ModDest destination = ModDest::None;
    ModSource source = ModSource::Env1;

    bool used() const { return destination != ModDest::None; }
    bool operator==(const PresetRoute&) const = default;
};

/// The effect block of a sound (the layout of the built-in effect defaults).
using PresetEffects = FxDefaults;

inline constexpr size_t kRouteCount = 8;
inline constexpr size_t kFormantCount = 5;

// The routes of sound "Init": Env1 -> Amp 1 in slot 1, the other slots empty, each
// keeping the source every factory sound has in that empty slot.
inline constexpr std::array<PresetRoute, kRouteCount> kInitRoutes = {{
    {1.0f, ModDest::Amp, ModSource::Env1},
    {0.0f, ModDest::None, ModSource::Lfo1},
    {0.0f, ModDest::None, ModSource::Velocity},
    {0.0f, ModDest::None, ModSource::ModWheel},
    {0.0f, ModDest::None, ModSource::Env2},
    {0.0f, ModDest::None, ModSource::Lfo1},
    {0.0f, ModDest::None, ModSource::Lfo2},
    {0.0f, ModDest::None, ModSource::Velocity},
}};

/// A whole sound; each value in its parameter's unit (the output gain in dB). The
/// member initialisers give sound "Init".
struct PresetRecord {
    std::array<PresetRoute, kRouteCount> routes = kInitRoutes;
    float rise = 3.0f;        // ms
    float grain_decay = 1.0f; // factor
    float length = 20.0f;     // ms
    float octave = 0.0f;
    float vowel_x = 0.71f; // "Vowel F2"
    float vowel_y = 0.67f; // "Vowel F1"
    std::array<float, kFormantCount> formant_freq{}; // Hz offsets, F1..F5
    std::array<float, kFormantCount> formant_db{};   // dB offsets, F1..F5
    float vib_rate = 5.5f;   // Hz
    float vib_depth = 15.0f; // cents
    float jitter = 0.05f;
    float breath = 0.05f;
    float glide = 0.0f; // s
    float spread = 0.3f;
    // Env 1 (amplitude): seconds, seconds, level, seconds.
    float attack = 0.08f;
    float decay = 0.3f;
    float sustain = 0.8f;
    float release = 0.6f;
    // Env 2 (modulation).
    float mod_env_attack = 0.005f;
    float mod_env_decay = 0.4f;
    float mod_env_sustain = 0.0f;
    float mod_env_release = 0.4f;
    std::array<float, 2> lfo_rate{0.3f, 2.0f}; // Hz
    std::array<float, 2> lfo_delay{};          // s
    float width = 1.0f;
    float gain_db = 0.0f;
    PresetEffects effects{};
    std::array<uint8_t, 2> lfo_sync{};     // SyncDivision
    std::array<uint8_t, 2> lfo_shape{0, 1}; // LfoShape
    uint8_t vowel_table = static_cast<uint8_t>(VowelTable::Tenor);
    uint8_t model = static_cast<uint8_t>(SoundModel::Fof);

    bool operator==(const PresetRecord&) const = default;
};

static_assert(sizeof(PresetRoute) == 8);
static_assert(sizeof(PresetRecord) == 424);

} // namespace orvel::presets
