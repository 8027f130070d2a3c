// Sine and cosine of a float angle for the effects' per-sample oscillators and rotors,
// without a library call: the angle is reduced to the nearest quarter turn and the
// Taylor series runs in double precision, so the float results are those of std::sin
// and std::cos to within one rounding.
#pragma once

#include <cstdint>

namespace orvel {

struct SinCos {
    float sin;
    float cos;
};

namespace sine_detail {
// pi / 2 in two parts: the first with 33 bits, so that n times it is exact for any
// quadrant count n a float angle below 2^20 gives.
inline constexpr double kHalfPiHi = 1.57079632673412561417e+00;
inline constexpr double kHalfPiLo = 6.07710050650619224932e-11;
inline constexpr double kTwoOverPi = 0.63661977236758134308;
// The series to x^11 and x^10: on |r| <= pi / 4 the first terms left out are below 2e-10,
// far under a float's rounding (3e-8 at 1/2).
inline constexpr double kS[5] = {-1.0 / 6.0, 1.0 / 120.0, -1.0 / 5040.0, 1.0 / 362880.0, -1.0 / 39916800.0};
inline constexpr double kC[5] = {-1.0 / 2.0, 1.0 / 24.0, -1.0 / 720.0, 1.0 / 40320.0, -1.0 / 3628800.0};

struct Reduced {
    double r;
    uint32_t quadrant;
};
// x = n pi / 2 + r with |r| <= pi / 4 (a little more past the rounding); finite |x| < 2^20.
inline Reduced reduce(float x) {
    const double xd = x;
    const double q = xd * kTwoOverPi;
    const int64_t n = static_cast<int64_t>(q >= 0.0 ? q + 0.5 : q - 0.5);
    const double nd = static_cast<double>(n);
    return {(xd - nd * kHalfPiHi) - nd * kHalfPiLo, static_cast<uint32_t>(n) & 3u};
}
inline double sin_series(double r) {
    const double r2 = r * r;
    return r + r * r2 * (kS[0] + r2 * (kS[1] + r2 * (kS[2] + r2 * (kS[3] + r2 * kS[4]))));
}
inline double cos_series(double r) {
    const double r2 = r * r;
    return 1.0 + r2 * (kC[0] + r2 * (kC[1] + r2 * (kC[2] + r2 * (kC[3] + r2 * kC[4]))));
}
} // namespace sine_detail

// sin x and cos x for a finite |x| below 2^20.
inline SinCos sin_cos(float x) {
    const sine_detail::Reduced a = sine_detail::reduce(x);
    const float s = static_cast<float>(sine_detail::sin_series(a.r));
    const float c = static_cast<float>(sine_detail::cos_series(a.r));
    switch (a.quadrant) {
    case 0:
        return {s, c};
    case 1:
        return {c, -s};
    case 2:
        return {-s, -c};
    default:
        return {-c, s};
    }
}

// sin x for a finite |x| below 2^20.
inline float sine(float x) {
    const sine_detail::Reduced a = sine_detail::reduce(x);
    const float v =
        static_cast<float>((a.quadrant & 1u) ? sine_detail::cos_series(a.r) : sine_detail::sin_series(a.r));
    return (a.quadrant & 2u) ? -v : v;
}

} // namespace orvel
