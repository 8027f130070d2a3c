// Every factory sound through the engine, offline: finite, audible, sanely levelled, and
// shaped like its category (pads swell, plucks fade, basses sit low). Prints a table.
#include <gtest/gtest.h>
#include <numbers>

#include <cmath>
#include <cstdio>
#include <vector>

#include "quillkit/src/presets/factory.h"
#include "tests/presets/render_support.h"

namespace orvel::presets {
namespace {

constexpr float kRate = static_cast<float>(kRenderRate);

struct Measures {
    bool finite = true;
    float peak = 0;
    float rms_hold = 0;    // while the note is held
    float attack_s = 0;    // time to half the peak of the smoothed level
    float late_ratio = 0;  // level at the end of the hold over the peak level
    float centroid_hz = 0; // a brightness estimate from the signal's slope
};

// Peak and finiteness look at each channel; the other measures use the mid signal, where
// opposite-phase content cancels. The hold must span at least one sample, since it is a divisor
// and `hold - 1` an index, and must not outlast the render.
Measures measure_preset(uint8_t id, int key, float hold_s, float tail_s) {
    const test_support::Stereo out = render_preset(id, held(key, hold_s, tail_s), 0.8f);
    const std::vector<float>&left = out.left, &right = out.right;
    const uint32_t hold = static_cast<uint32_t>(hold_s * kRate), total = static_cast<uint32_t>(out.size());
    Measures m;
    double e = 0, de = 0;
    std::vector<float> level(total);
    float env = 0;
    // One-pole smoothing with a 10 ms time constant (480 samples, k about 0.002). Even a level
    // that jumps straight to a constant needs about 7 ms to reach half, so attack times include
    // that lag.
    const float k = 1.0f - std::exp(-1.0f / (0.01f * kRate));
    for (uint32_t i = 0; i < total; ++i) {
        const float x = 0.5f * (left[i] + right[i]);
        // Kept apart from the peak because std::max passes over a NaN here, leaving a
        // normal-looking peak.
        if (!std::isfinite(left[i]) || !std::isfinite(right[i])) m.finite = false;
        m.peak = std::max({m.peak, std::fabs(left[i]), std::fabs(right[i])});
        env += k * (std::fabs(x) - env);
        level[i] = env;
        if (i < hold) {
            e += double(x) * x;
            if (i > 0) {
                const double d = x - 0.5 * (left[i - 1] + right[i - 1]);
                de += d * d;
            }
        }
    }
    m.rms_hold = static_cast<float>(std::sqrt(e / hold));
    // For a sine, the RMS of the sample differences over the RMS of the signal is 2 sin(pi f /
    // rate), close to 2 pi f / rate at low frequencies. So 1 kHz reads about 999 Hz, while 12 kHz
    // reads only about 10.8 kHz. Silence gives 0.
    m.centroid_hz = e > 0 ? static_cast<float>(kRate / (2 * std::numbers::pi) * std::sqrt(de / e)) : 0.0f;
    float level_peak = 0;
    // The reference comes from the hold alone, so a louder release cannot shift the attack or the
    // late ratio. It needs its own pass, as the half-level search must know the final peak.
    for (uint32_t i = 0; i < hold; ++i)
        level_peak = std::max(level_peak, level[i]);
    for (uint32_t i = 0; i < hold; ++i)
        if (level[i] >= 0.5f * level_peak) {
            m.attack_s = i / kRate;
            break;
        }
    m.late_ratio = level_peak > 0 ? level[hold - 1] / level_peak : 0.0f;
    return m;
}

TEST(FactoryRender, EverySoundIsAudibleAndShapedLikeItsCategory) {
    std::printf("%3s %-20s %-10s %7s %7s %7s %6s %7s\n", "id", "name", "category", "peak", "rms", "attack",
                "late", "bright");
    double bright_sum = 0, dark_sum = 0, bass_sum = 0, all_sum = 0;
    int bright_n = 0, dark_n = 0, bass_n = 0;
    // The count must stay at 255 or less: a uint8_t wraps before reaching 256 and the loop would
    // not end.
    for (uint8_t id = 0; id < kFactoryPresetCount; ++id) {
        const FactoryPreset p{id};
        const PresetCategory c = p.category();
        // The key also moves the brightness figures: a bass at 36 has its fundamental near 65 Hz,
        // against 262 Hz at 60, which feeds the bass comparison at the end.
        const int key = c == PresetCategory::Bass                                   ? 36
                        : (c == PresetCategory::Bell || c == PresetCategory::Pluck) ? 72
                                                                                    : 60;
        const Measures m = measure_preset(id, key, 2.5f, 1.0f);
        std::printf("%3d %-20.20s %-10s %7.3f %7.4f %7.3f %6.2f %7.0f\n", id, std::string(p.name()).c_str(),
                    std::string(category_name(c)).c_str(), m.peak, m.rms_hold, m.attack_s, m.late_ratio,
                    m.centroid_hz);
        EXPECT_TRUE(m.finite) << int(id);
        EXPECT_GT(m.peak, 0.02f) << int(id) << " " << p.name() << " is nearly silent";
        EXPECT_LT(m.peak, 2.0f) << int(id) << " " << p.name() << " is too loud";
        const uint16_t tags = p.listed_characters();
        // The level 2.5 s in must be under a fifth of its peak, about 14 dB down. A sound tagged
        // both kShort and kSustained could not pass, as the two bounds exclude each other.
        if (tags & kShort) {
            EXPECT_LT(m.late_ratio, 0.2f) << int(id) << " " << p.name() << " should fade";
        }
        if (c == PresetCategory::Pad) {
            EXPECT_GT(m.attack_s, 0.2f) << int(id) << " " << p.name() << " should swell";
        }
        if (tags & kSustained) { // a moving sound's level wanders: a loose bound
            EXPECT_GT(m.late_ratio, 0.2f) << int(id) << " " << p.name() << " should hold";
        }
        all_sum += m.centroid_hz;
        // A sound counts towards every group it belongs to, so the sums overlap.
        if (tags & kBright) bright_sum += m.centroid_hz, ++bright_n;
        if (tags & kDark) dark_sum += m.centroid_hz, ++dark_n;
        if (c == PresetCategory::Bass) bass_sum += m.centroid_hz, ++bass_n;
    }
    // On average the Bright sounds are brighter than the Dark ones and the basses sit low.
    std::printf("brightness: Bright %.0f Hz, Dark %.0f Hz, Bass %.0f Hz, all %.0f Hz\n",
                bright_sum / bright_n, dark_sum / dark_n, bass_sum / bass_n, all_sum / kFactoryPresetCount);
    // With a Dark average of 1000 Hz, Bright must exceed 1100 Hz. An empty group gives 0/0, a NaN,
    // which fails the check.
    EXPECT_GT(bright_sum / bright_n, 1.1 * dark_sum / dark_n);
    // The library average includes the basses themselves.
    EXPECT_LT(bass_sum / bass_n, 0.8 * all_sum / kFactoryPresetCount);
}

} // namespace
} // namespace orvel::presets
