// Cheap polynomial forms of the functions the voice and the LFOs need every sample,
// evaluated in Estrin's scheme for short dependency chains.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvel::dsp {

namespace detail {
// |x| and copysign for a float or lane by lane for a vector of floats (bit operations, so
// that the two agree exactly). Always inlined, as every vector helper here: a vector wider than
// the baseline's registers passes differently into an out-of-line copy built for the baseline
// than out of a caller built for wider registers.
inline float magnitude(float x) {
    return std::fabs(x);
}
inline float with_sign_of(float m, float s) {
    return std::copysign(m, s);
}
template <class V> [[gnu::always_inline]] inline V magnitude(V x) {
    using M = decltype(x < x);
    return reinterpret_cast<V>(reinterpret_cast<M>(x) & 0x7fffffff);
}
template <class V> [[gnu::always_inline]] inline V with_sign_of(V m, V s) {
    using M = decltype(m < m);
    return reinterpret_cast<V>((reinterpret_cast<M>(m) & 0x7fffffff) |
                               (reinterpret_cast<M>(s) & ~0x7fffffff));
}
// sin(2 pi q) for q in [-0.25, 0.25].
template <class T> [[gnu::always_inline]] inline T sin_quarter_turn(T q) {
    const T x = q * (2.0f * std::numbers::pi_v<float>); // [-pi/2, pi/2]
    const T x2 = x * x;
    const T x4 = x2 * x2;
    const T x8 = x4 * x4;
    const T c0 = 1.0f + x2 * (-1.0f / 6.0f);
    const T c1 = 1.0f / 120.0f + x2 * (-1.0f / 5040.0f);
    const T c2 = 1.0f / 362880.0f + x2 * (-1.0f / 39916800.0f);
    return x * ((c0 + x4 * c1) + x8 * c2);
}
} // namespace detail

// sin(2 pi p) for p in [0, 1), within about 3e-7, for a float or lane by lane for a vector
// of floats (the same operations, so the same results). No branches: callers' phases are
// not always predictable.
template <class T> [[gnu::always_inline]] inline T sin_turns(T p) {
    const T one = T{} + 1.0f, zero = T{};
    const T r = p - (p >= 0.5f ? one : zero); // [-0.5, 0.5)
    const T a = detail::magnitude(r);         // fold onto [-0.25, 0.25]:
    const T b = 0.5f - a;                     // sin(pi - x) = sin(x)
    return detail::sin_quarter_turn(detail::with_sign_of(b < a ? b : a, r));
}

// sin(2 pi p) for p in [0, 0.5]: what sin_turns gives (at 0.5 it gives -0, this +0), with
// the fold that half a turn needs.
template <class T> [[gnu::always_inline]] inline T sin_half_turn(T p) {
    const T b = 0.5f - p;
    return detail::sin_quarter_turn(b < p ? b : p);
}

// 2^x for |x| up to about 0.2, within about 1e-8 relative, for a float or lane by lane for
// a vector of floats (the same operations, so the same results).
template <class T> [[gnu::always_inline]] inline T exp2_small(T x) {
    const T y = x * 0.693147180559945309f;
    const T y2 = y * y;
    const T y4 = y2 * y2;
    const T a = 1.0f + y;
    const T b = 0.5f + y * (1.0f / 6.0f);
    const T c = 1.0f / 24.0f + y * (1.0f / 120.0f);
    return (a + y2 * b) + y4 * c;
}

} // namespace orvel::dsp
