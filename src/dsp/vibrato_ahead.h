// The vibrato's pitch ratios for a voice's coming samples.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "src/dsp/fast_math.h"
#include "src/dsp/vector_width.h"

namespace orvel {

// The vibrato's pitch ratios for the coming samples, worked out kCount at a time (W lanes
// at a time: dsp/vector_width.h): a phase that moved on by the same step since the last one
// finds its sine ready, and its ratio too while the depth stays (else the ratio is worked out
// from the sine alone). The lanes do what one sample at a time would, so the values are the
// same.
struct VibratoAhead {
    static constexpr uint32_t kCount = 16;
    std::array<float, kCount> sines{}, ratios{};
    uint64_t first = 0, step = 0; // the phase of sines[0] (2^64 a turn) and the step
    // Entry i's distance from the first, i x step: the entries' phases then come as one
    // vector addition (one at a time, the conversions' stores kept the vector's load waiting).
    std::array<uint64_t, kCount> offsets{};
    float depth = 0.0f;     // in octaves, of ratios
    uint32_t next = kCount; // the next sample's entry, between runs

    // The entry of `phase` (2^64 a turn; its top 24 bits count): the one after `entry` when
    // the phase moved on by `step` since that one's, else entry 0 of a table worked out anew.
    template <int W = dsp::kBuildWidth>
    [[gnu::always_inline]] uint32_t seek(uint64_t phase, uint64_t step, float depth_octaves, uint32_t entry);
    // Entries [at, at + W) of 2^(depth sin(2 pi phase)) at `depth_octaves` (`at` a multiple
    // of W): the ratios kept while the depth stays, else worked out from the sines.
    template <int W>
    [[gnu::always_inline]] dsp::Vector<float, W> ratios_at(uint32_t at, float depth_octaves) const;
    // One sample's ratio, `step` after the last sample's.
    float ratio(uint64_t phase, uint64_t step, float depth_octaves) {
        constexpr int W = dsp::kBuildWidth;
        next = seek<W>(phase, step, depth_octaves, next);
        const uint32_t at = next / W * W;
        return ratios_at<W>(at, depth_octaves)[next++ - at];
    }
};

template <int W>
[[gnu::always_inline]] inline uint32_t VibratoAhead::seek(uint64_t phase, uint64_t s, float depth_octaves,
                                                          uint32_t entry) {
    if (entry < kCount && s == step && phase == first + entry * s) [[likely]]
        return entry;
    if (s != step) [[unlikely]] {
        step = s;
        for (uint32_t i = 0; i < kCount; ++i)
            offsets[i] = i * s;
    }
    first = phase;
    depth = depth_octaves;
    // The top 24 bits of each entry's phase as a fraction (24 bits: the conversions are exact), the
    // 64-bit phases a register at a time.
    constexpr int kWords = dsp::WidthPlan<W>::kWords;
    using U = dsp::Vector<uint64_t, kWords>;
    using I = dsp::Vector<int32_t, kWords>;
    using F = dsp::Vector<float, W>;
    for (uint32_t at = 0; at < kCount; at += W) {
        U low, high;
        std::memcpy(&low, offsets.data() + at, sizeof low);
        std::memcpy(&high, offsets.data() + at + kWords, sizeof high);
        const I top_low = __builtin_convertvector((phase + low) >> 40, I);
        const I top_high = __builtin_convertvector((phase + high) >> 40, I);
        const F p = __builtin_convertvector(dsp::concat<kWords>(top_low, top_high), F) * 0x1p-24f;
        const F sine = dsp::sin_turns(p);
        const F r = dsp::exp2_small(depth_octaves * sine);
        std::memcpy(sines.data() + at, &sine, sizeof sine);
        std::memcpy(ratios.data() + at, &r, sizeof r);
    }
    return 0;
}

template <int W>
[[gnu::always_inline]] inline dsp::Vector<float, W> VibratoAhead::ratios_at(uint32_t at,
                                                                            float depth_octaves) const {
    using F = dsp::Vector<float, W>;
    F r, sine;
    std::memcpy(&r, ratios.data() + at, sizeof r);
    if (depth_octaves == depth) [[likely]]
        return r;
    std::memcpy(&sine, sines.data() + at, sizeof sine);
    return dsp::exp2_small(depth_octaves * sine);
}

} // namespace orvel
