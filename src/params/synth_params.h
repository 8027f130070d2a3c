// The instrument's whole parameter tree. Built once per plug-in instance and shared
// (std::shared_ptr) by the host wrappers, the audio thread and the editor.
#pragma once

#include <array>
#include <atomic>
#include <memory>

#include "framework/params.h"
#include "quillkit/src/params/env/env_params.h"
#include "quillkit/src/params/fx/fx_params.h"
#include "quillkit/src/params/lfo/lfo_params.h"
#include "quillkit/src/params/matrix/matrix_slot_params.h"
#include "quillkit/src/params/param_groups.h"
#include "quillkit/src/params/velocity/velocity_params.h"

namespace orvel {

inline constexpr size_t kFormantRows = 5;

/// One formant row n: frequency offset (Hz, -1000..1000) and level offset (dB, -24..24).
struct FormantParams {
    std::unique_ptr<fw::FloatParam> hz;
    std::unique_ptr<fw::FloatParam> db;

    explicit FormantParams(int n);
    // Local ids hz, db with empty group paths.
    ParamMap param_map() const;
};

/// The parameter tree; field order is the order of the host parameter map.
class SynthParams final : public fw::Params {
  public:
    // Every parameter at its default; the routing slots take the routes of factory
    // sound 0.
    SynthParams();
    static std::shared_ptr<SynthParams> default_params() { return std::make_shared<SynthParams>(); }

    SynthParams(const SynthParams&) = delete;
    SynthParams& operator=(const SynthParams&) = delete;

    std::unique_ptr<fw::EnumParam> preset; // FactoryPreset, not automatable
    std::unique_ptr<fw::EnumParam> model;  // SoundModel
    std::unique_ptr<fw::FloatParam> rise;  // ms
    std::unique_ptr<fw::FloatParam> g_dec; // "Decay", a factor
    std::unique_ptr<fw::FloatParam> len;   // ms
    std::unique_ptr<fw::FloatParam> oct;
    std::unique_ptr<fw::FloatParam> vx;   // "Vowel F2"
    std::unique_ptr<fw::FloatParam> vy;   // "Vowel F1"
    std::unique_ptr<fw::EnumParam> table; // VowelTable
    std::array<FormantParams, kFormantRows> formants;
    std::unique_ptr<fw::FloatParam> vib_r; // Hz
    std::unique_ptr<fw::FloatParam> vib_d; // cents
    std::unique_ptr<fw::FloatParam> jitter;
    std::unique_ptr<fw::FloatParam> breath;
    std::unique_ptr<fw::FloatParam> glide; // s
    std::unique_ptr<fw::FloatParam> spread;
    EnvParams env1;
    EnvParams env2;
    LfoParams lfo1;
    LfoParams lfo2;
    std::array<MatrixSlotParams, kRouteSlotCount> mod;
    std::unique_ptr<fw::IntParam> bend; // semitones
    VelocityParams vel;
    FxParams fx;
    std::unique_ptr<fw::FloatParam> width;
    std::unique_ptr<fw::FloatParam> gain; // linear factor, shown in dB
    // Raised by the editor after applying a sound; the audio thread exchanges it for
    // false at the start of each block. Not a parameter, not saved.
    std::atomic<bool> preset_applied{false};

    // Counts every change of a parameter's value (the audio thread reads all of them again
    // only in a block after one). Not a parameter, not saved.
    fw::ChangeCount changes;

    // The editor's store after applying a factory or pasted sound.
    static void mark_preset_applied(std::atomic<bool>& flag) { flag.store(true); }
    void mark_preset_applied() { mark_preset_applied(preset_applied); }

    // 188 entries; ParamRefs point into this tree.
    std::vector<fw::ParamMapEntry> param_map() override;
    // Always empty: no group persists a field.
    fw::FieldMap serialize_fields() const override { return {}; }
    // Changes nothing; reports every key at trace level, at each level that sees it.
    void deserialize_fields(const fw::FieldMap& fields) override;
};

} // namespace orvel
