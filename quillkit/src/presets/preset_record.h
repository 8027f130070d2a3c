// The sound record: every setting of a sound but the effect order, the effect syncs,
// the reverb pre-delay and the pad assignments. Shared by the factory table and the
// sound text reader.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "framework/params.h"
#include "quillkit/src/params/enums.h"
#include "quillkit/src/params/fx/fx_defaults.h"
#include "quillkit/src/params/fx/fx_params.h"
#include "quillkit/src/params/matrix/matrix_slot_params.h"

namespace orvel::presets {

/// One modulation route; destination None marks the slot empty.
struct PresetRoute {
    float amount = 0.0f; // -1..1
    ModDest destination = ModDest::None;
    ModSource source = ModSource::Env1;

    bool used() const { return destination != ModDest::None; }
    bool operator==(const PresetRoute&) const = default;

    // Source, destination and amount of the slot.
    void param_changes(const MatrixSlotParams& slot, std::vector<fw::ParamChange>& out) const;
};

/// The effect block of a sound (the layout of the built-in effect defaults).
using PresetEffects = FxDefaults;

inline constexpr size_t kRouteCount = kRouteSlotCount; // one route per matrix slot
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
    float vowel_x = 0.71f;                           // "Vowel F2"
    float vowel_y = 0.67f;                           // "Vowel F1"
    std::array<float, kFormantCount> formant_freq{}; // Hz offsets, F1..F5
    std::array<float, kFormantCount> formant_db{};   // dB offsets, F1..F5
    float vib_rate = 5.5f;                           // Hz
    float vib_depth = 15.0f;                         // cents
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
    std::array<uint8_t, 2> lfo_sync{};      // SyncDivision
    std::array<uint8_t, 2> lfo_shape{0, 1}; // LfoShape
    uint8_t vowel_table = static_cast<uint8_t>(VowelTable::Tenor);
    uint8_t model = static_cast<uint8_t>(SoundModel::Fof);

    bool operator==(const PresetRecord&) const = default;

    // The ordered parameter changes that make the tree sound like this record (168
    // entries, 169 when `preset_id` is not kNoPreset, the last one setting "Preset").
    // Reads the tree only for its mappings. `Tree` is the instrument's SynthParams.
    template <typename Tree> std::vector<fw::ParamChange> apply(Tree& params, uint8_t preset_id) const;
};

inline constexpr uint8_t kNoPreset = 255;

// The change of a float parameter to a plain value. A value that is not finite never
// reaches the parameter as such: NaN gives the default, an infinity the range end.
fw::ParamChange plain_change(fw::FloatParam& param, float plain);
// The change of an integer or enumeration parameter to an index (clamped by its range).
fw::ParamChange index_change(fw::IntParam& param, int32_t index);
fw::ParamChange bool_change(fw::BoolParam& param, bool on);
// The linear output gain of a level in dB: 10^(dB/20) above -100 dB, else 0. NaN gives
// NaN (the parameter's default when applied), +inf gives +inf.
float gain_from_db(float gain_db);

// The effect part of the list: the 58 effect values, the eight on/off switches derived
// from the mixes and routes, and the resets of what a sound does not hold.
std::vector<fw::ParamChange> effect_param_changes(const FxParams& fx, const PresetEffects& effects,
                                                  const std::array<PresetRoute, kRouteCount>& routes);
// Whether some change's value differs from its parameter's current normalised value by
// more than `tolerance`.
bool differs_from_params(const std::vector<fw::ParamChange>& changes, float tolerance = 1e-4f);

template <typename Tree> std::vector<fw::ParamChange> PresetRecord::apply(Tree& p, uint8_t preset_id) const {
    std::vector<fw::ParamChange> out;
    out.reserve(169);
    auto f = [&](auto& param, float plain) { out.push_back(plain_change(*param, plain)); };
    out.push_back(index_change(*p.model, model));
    f(p.rise, rise);
    f(p.g_dec, grain_decay);
    f(p.len, length);
    f(p.oct, octave);
    f(p.vx, vowel_x);
    f(p.vy, vowel_y);
    out.push_back(index_change(*p.table, vowel_table));
    f(p.vib_r, vib_rate);
    f(p.vib_d, vib_depth);
    f(p.jitter, jitter);
    f(p.breath, breath);
    f(p.glide, glide);
    f(p.spread, spread);
    f(p.env1.atk, attack);
    f(p.env1.dec, decay);
    f(p.env1.sus, sustain);
    f(p.env1.rel, release);
    f(p.env2.atk, mod_env_attack);
    f(p.env2.dec, mod_env_decay);
    f(p.env2.sus, mod_env_sustain);
    f(p.env2.rel, mod_env_release);
    f(p.lfo1.rate, lfo_rate[0]);
    out.push_back(index_change(*p.lfo1.shape, lfo_shape[0]));
    f(p.lfo2.rate, lfo_rate[1]);
    out.push_back(index_change(*p.lfo2.shape, lfo_shape[1]));
    out.push_back(index_change(*p.lfo1.sync, lfo_sync[0]));
    out.push_back(index_change(*p.lfo2.sync, lfo_sync[1]));
    f(p.lfo1.delay, lfo_delay[0]);
    f(p.lfo2.delay, lfo_delay[1]);
    f(p.width, width);
    f(p.gain, gain_from_db(gain_db));
    for (size_t k = 0; k < kFormantCount; ++k) {
        f(p.formants[k].hz, formant_freq[k]);
        f(p.formants[k].db, formant_db[k]);
    }
    std::vector<fw::ParamChange> fx = effect_param_changes(p.fx, effects, routes);
    out.insert(out.end(), fx.begin(), fx.end());
    for (size_t n = 0; n < kRouteCount; ++n)
        routes[n].param_changes(p.mod[n], out);
    for (size_t n = 0; n < kRouteCount; ++n) {
        out.push_back(index_change(*p.mod[n].via, 0));
        out.push_back(bool_change(*p.mod[n].flip, false));
        out.push_back(bool_change(*p.mod[n].byp, false));
    }
    if (preset_id != kNoPreset) out.push_back(index_change(*p.preset, preset_id));
    return out;
}

static_assert(sizeof(PresetRoute) == 8);
static_assert(sizeof(PresetRecord) == 424);

} // namespace orvel::presets
