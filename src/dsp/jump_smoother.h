// The short delay line that band-limits the corners of the VOSIM pulses' sum.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orvel {

// The VOSIM sum passes through this short delay line so that its corners can be replaced
// by their band-limited forms on both sides: where a train gives way at a period start
// (a jump in value, slope and curvature) and where a sin^2 lobe begins or ends (a jump in
// curvature), the residual of a windowed-sinc step, of its integral and of its second
// integral is added around the corner's sub-sample time. The sum sounds kHalf samples late.
struct JumpSmoother {
    static constexpr int kHalf = 8; // samples each side of a jump, and the delay
    // The line slides along a buffer, so that the slots a jump touches lie side by side and
    // a whole run's slots too; when a run would pass the end, the slots still in use move
    // back to the start. Between runs the current slot lies more than kHalf before the end,
    // and the slots from kHalf after it on hold zeros.
    static constexpr uint32_t kSize = 1024;
    static constexpr uint32_t kStart = kHalf; // the current sample's slot after a move
    std::array<float, kSize> line{};
    uint32_t pos = kStart; // the current sample's slot
    // The slots still to be read hold only zeros: zeros pushed in come out as zeros, so a
    // voice with no pulses may leave the line alone (where it stands does not matter then).
    bool silent = true;

    void clear() {
        line = {};
        pos = kStart;
        silent = true;
    }
    bool holds_zeros() const {
        return std::all_of(line.begin() + (pos - uint32_t(kHalf)), line.begin() + (pos + uint32_t(kHalf)),
                           [](float v) { return v == 0.0f; });
    }
    // A jump by `step` in value, by `slope` in slope (per sample) and by `curve` in the
    // second derivative (per sample squared), `ago` (0..1) samples before the current
    // sample.
    void add_jump(float step, float slope, float curve, float ago);
    // A jump by `curve` in the second derivative alone, `ago` (0..1) samples before sample
    // `at` + 1 of the run whose slots begin at `run` (slots() of a line that is not silent;
    // inline, below: the pulse trains make one at every lobe's end and start,
    // and a line held by pointer keeps its place in a register).
    static void add_bend(float* run, float curve, float ago, uint32_t at);
    // The residual tables' rows: kSteps + 1 rows of kTaps, a row per 1/kSteps of a sample
    // of `ago` (the second derivative's rows; built when the library loads).
    static constexpr int kTaps = 2 * kHalf, kSteps = 64;
    static const float* const kBendRows;
    // The rows around a jump `ago` (0..1) samples before a tap's sample, and the fraction
    // between them.
    static void locate(float ago, size_t& j, float& f) {
        const float x = ago * float(kSteps);
        const int i = std::min(std::max(int(x), 0), kSteps - 1);
        j = size_t(i);
        f = x - float(i);
    }
    // Past a run's last slot, the slots its jumps may touch, and one.
    static constexpr uint32_t kReach = kHalf + 1;
    // A run of n samples from the current one: make room for it (it and its jumps stay
    // within the buffer), add its values into slots()[0 .. n) and its jumps, then take
    // the n samples kHalf samples earlier out (and move n samples on).
    void reserve(uint32_t n) {
        if (pos + n + kReach > kSize) [[unlikely]]
            slide();
    }
    float* slots() { return &line[pos]; }
    void take(uint32_t n, float* out) {
        const float* const from = &line[pos - uint32_t(kHalf)];
        for (uint32_t s = 0; s < n; ++s)
            out[s] = from[s];
        pos += n;
        if (pos + kReach >= kSize) [[unlikely]]
            slide();
    }
    // Takes the current sample's value; returns the sample kHalf samples earlier.
    float push(float x) {
        reserve(1);
        line[pos] += x;
        float y;
        take(1, &y);
        return y;
    }
    // Moves the slots still in use (from the next one to leave to the furthest a jump at
    // the current sample reaches) back to the start and clears the rest.
    void slide();
};

// Inline, so that the taps take the caller's vector width: all sixteen as one vector with
// AVX-512 (each tap does what it would alone).
[[gnu::always_inline]] inline void JumpSmoother::add_bend(float* run, float curve, float ago, uint32_t at) {
    using T = float __attribute__((vector_size(kTaps * sizeof(float))));
    size_t j;
    float f;
    locate(ago, j, f);
    T q0, q1, out;
    std::memcpy(&q0, kBendRows + j * kTaps, sizeof q0);
    std::memcpy(&q1, kBendRows + (j + 1) * kTaps, sizeof q1);
    float* const to = run + (at + 1) - kHalf;
    std::memcpy(&out, to, sizeof out);
    out += curve * (q0 + f * (q1 - q0));
    std::memcpy(to, &out, sizeof out);
}

} // namespace orvel
