// Layout of the 22-value voice snapshot that the engine publishes after every block
// (a PublishedValues of kCount cells) and the editor decodes.
#pragma once

#include <cstddef>

struct VoiceSnapshot {
    static constexpr size_t kCount = 22;

    static constexpr size_t kF0 = 0;       // fundamental, Hz
    static constexpr size_t kSounding = 1; // 1.0 while a voice is shown, else 0.0
    static constexpr size_t kRise = 2;     // s, 0.0003..0.02
    static constexpr size_t kLength = 3;   // s, 0.002..0.2
    static constexpr size_t kOctave = 4;   // octave morph, 0..3
    static constexpr size_t kVowelX = 5;
    static constexpr size_t kVowelY = 6;
    static constexpr size_t kFormants = 5;
    static constexpr size_t kFirstFormant = 7;

    // Formant k = 0..4 (F1..F5): frequency Hz, bandwidth Hz, level dB.
    static constexpr size_t formant_freq(size_t k) { return kFirstFormant + 3 * k; }
    static constexpr size_t formant_bandwidth(size_t k) { return kFirstFormant + 3 * k + 1; }
    static constexpr size_t formant_level(size_t k) { return kFirstFormant + 3 * k + 2; }

    // Index 0 when no voice sounds and no note was played yet.
    static constexpr float kIdleF0Hz = 146.83f;
    // Bounds of the rise and length values.
    static constexpr float kMinRise = 0.0003f, kMaxRise = 0.02f;
    static constexpr float kMinLength = 0.002f, kMaxLength = 0.2f;
};

static_assert(VoiceSnapshot::formant_level(VoiceSnapshot::kFormants - 1) == VoiceSnapshot::kCount - 1);
