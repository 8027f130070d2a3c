// NaN-aware numeric helpers. Every clamp, min/max and float->int conversion in the
// code base goes through here so that NaN and infinities behave the same everywhere:
//  - fmax/fmin ignore a NaN operand (C fmaxf/fminf semantics);
//  - clamp never returns NaN (a NaN input gives the lower bound);
//  - float->int casts saturate at the type's limits, NaN gives 0;
//  - rounding is half away from zero;
//  - floats print as their shortest round-trip digits.
// And the one noise source of the audio code.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

namespace num {

// Written out rather than calling fmaxf/fminf: the compiler keeps these inline (a libm
// call per clamp is a measurable cost on the audio path) with the same NaN rules.
template <typename F> constexpr F fmax(F a, F b) {
    static_assert(std::is_floating_point_v<F>);
    return (b > a || a != a) ? b : a;
}
template <typename F> constexpr F fmin(F a, F b) {
    static_assert(std::is_floating_point_v<F>);
    return (b < a || a != a) ? b : a;
}

// Clamp into [lo, hi]; NaN gives lo.
constexpr float clamp(float x, float lo, float hi) {
    return fmin(fmax(x, lo), hi);
}
constexpr double clamp(double x, double lo, double hi) {
    return fmin(fmax(x, lo), hi);
}

// NaN becomes `fallback`, infinities and finite values are kept.
inline float nan_to(float x, float fallback) {
    return std::isnan(x) ? fallback : x;
}
// Non-finite becomes `fallback`.
inline float finite_or(float x, float fallback) {
    return std::isfinite(x) ? x : fallback;
}

// Subnormal, infinite or NaN -> 0 (state that feeds back).
inline float flush(float x) {
    return std::isnormal(x) ? x : 0.0f;
}

// Float -> integer: truncates toward zero, saturates at the limits, NaN -> 0.
template <typename Int, typename F> constexpr Int saturate_cast(F x) {
    static_assert(std::is_integral_v<Int> && std::is_floating_point_v<F>);
    if (x != x) return 0;
    constexpr F lo = static_cast<F>(std::numeric_limits<Int>::min());
    // The largest F strictly below 2^digits, computed exactly.
    constexpr F hi_excl = static_cast<F>(std::numeric_limits<Int>::max() / 2 + 1) * F(2);
    if (x <= lo) return std::numeric_limits<Int>::min();
    if (x >= hi_excl) return std::numeric_limits<Int>::max();
    return static_cast<Int>(x);
}

// Round half away from zero, then saturate (NaN -> 0).
// Below 2^(digits - 1) the rounding is done with an integer truncation (std::round is a
// library call on the baseline instruction set); above it every value is an integer.
template <typename Int, typename F> inline Int round_to(F x) {
    constexpr F kAllIntegers = F(1) / std::numeric_limits<F>::epsilon();
    if (std::fabs(x) < kAllIntegers) { // false for NaN
        const F t = static_cast<F>(static_cast<int64_t>(x));
        const F r = x - t; // exact
        x = r >= F(0.5) ? t + F(1) : (r <= F(-0.5) ? t - F(1) : t);
    }
    return saturate_cast<Int>(x);
}

// Shortest decimal digits that read back to the same float/double.
inline std::string shortest(float x) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, r.ptr);
}
inline std::string shortest(double x) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, r.ptr);
}

// Advances a 32-bit xorshift generator (shifts 13, 17, 5: a full period of 2^32 - 1 for any
// seed but 0) and returns its new state: cheap noise for the audio thread, inline because the
// breath noise takes one every sample.
inline uint32_t xorshift32(uint32_t& state) {
    uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return x;
}

} // namespace num
