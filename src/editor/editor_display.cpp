/*
 * Produces the one record that the voice page's displays and the vowel pad draw, from either of
 * two sources. The published values are copied out and decoded first; if they say a voice sounds,
 * that decoded record is the answer. Otherwise the record is refilled from the parameters with no
 * modulation applied, and only the pitch still comes from the published values.
 */
#include "src/editor/editor_display.h"

#include "framework/numeric.h"
#include "quillkit/src/osc_buffer/published_values.h"
#include "quillkit/src/osc_buffer/voice_snapshot.h"
#include "src/params/synth_params.h"

namespace orvel {

namespace {
// The value when it is above the floor; the floor otherwise, NaN included.
float above(float v, float floor) {
    // A comparison with NaN is false, so NaN takes the floor; std::max(v, floor) would let it
    // through.
    return v > floor ? v : floor;
}
} // namespace

EditorDisplay decode_voice_snapshot(std::span<const float> v, bool vosim) {
    // An index past the end gives the fallback, so a short or empty span is never read out of
    // bounds.
    const auto at = [&](size_t i, float fallback) { return i < v.size() ? v[i] : fallback; };
    EditorDisplay d;
    d.pitch = above(at(VoiceSnapshot::kF0, 20.0f), 20.0f);
    d.sounding = at(VoiceSnapshot::kSounding, 0.0f) > 0.5f;
    d.rise = above(at(VoiceSnapshot::kRise, 0.00001f), 0.00001f);
    d.length = above(at(VoiceSnapshot::kLength, 0.001f), 0.001f);
    d.octave = at(VoiceSnapshot::kOctave, 0.0f);
    d.pad_x = at(VoiceSnapshot::kVowelX, 0.0f);
    d.pad_y = at(VoiceSnapshot::kVowelY, 0.0f);
    for (size_t k = 0; k < d.formants.size(); ++k) {
        d.formants[k].freq = above(at(VoiceSnapshot::formant_freq(k), 1.0f), 1.0f);
        d.formants[k].bandwidth = above(at(VoiceSnapshot::formant_bandwidth(k), 1.0f), 1.0f);
        d.formants[k].level = at(VoiceSnapshot::formant_level(k), 0.0f);
    }
    d.vosim = vosim;
    return d;
}

EditorDisplay compute_editor_display(const SynthParams& params, const PublishedValues& snapshot) {
    const std::vector<float> values = snapshot.to_vec();
    const bool vosim = params.model->value() == 1;
    EditorDisplay d = decode_voice_snapshot(values, vosim);
    if (d.sounding) return d;
    const VoiceParams vp = VoiceParams::from_params(params);
    const FormantSet fs = dsp::compute_formants(vp, VoiceModulation{});
    d.pad_x = fs.vowel_x;
    d.pad_y = fs.vowel_y;
    // Read from the snapshot again because d.pitch is already raised to at least 20 and could not
    // show an unset 0.
    const float f0 = snapshot.get(VoiceSnapshot::kF0);
    d.pitch = f0 > 0.0f ? f0 : VoiceSnapshot::kIdleF0Hz;
    d.rise = num::clamp(vp.rise, VoiceSnapshot::kMinRise, VoiceSnapshot::kMaxRise);
    d.length = num::clamp(vp.length, VoiceSnapshot::kMinLength, VoiceSnapshot::kMaxLength);
    d.octave = num::clamp(vp.octave, 0.0f, 3.0f);
    d.formants = fs.formants;
    d.sounding = false;
    return d;
}

} // namespace orvel
