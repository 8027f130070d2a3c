// What the voice page's displays and the vowel pad draw: decoded from the sounding voice the
// engine publishes, or computed from the parameters while nothing sounds.
#pragma once

#include <array>
#include <span>

#include "src/dsp/formants.h"

class PublishedValues;

namespace orvel {

class SynthParams;

struct EditorDisplay {
    float pad_x = 0.0f, pad_y = 0.0f; // vowel position the voice uses, 0..1
    float pitch = 20.0f;              // Hz
    float rise = 0.00001f;            // s
    float length = 0.001f;            // s
    float octave = 0.0f;              // sub-octave morph, 0..3
    std::array<Formant, 5> formants{};
    bool sounding = false;
    bool vosim = false;
};

// The voice snapshot's values (any count; a missing value takes its default) with floors
// that keep the displays' divisions safe.
EditorDisplay decode_voice_snapshot(std::span<const float> values, bool vosim);
// The sounding voice when the snapshot says one sounds, else the parameters without
// modulation at the last note's pitch (146.83 Hz before any note).
EditorDisplay compute_editor_display(const SynthParams& params, const PublishedValues& snapshot);

} // namespace orvel
