// Cheap polynomial forms of the functions the voice and the LFOs need every sample,
// evaluated in Estrin's scheme for short dependency chains.
#pragma once

#include <algorithm>
#include <cmath>

// An AVX2 build beside the baseline one, picked by the loader. Sanitizer builds keep one
// build: the loader runs the picker before the sanitizer's runtime is up.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define ORVEL_AVX2_CLONES
#else
#define ORVEL_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#endif

namespace orvel::dsp {

// sin(2 pi p) for p in [0, 1), within about 3e-7. No branches: callers' phases are
// not always predictable.
inline float sin_turns(float p) {
    const float r = p - float(p >= 0.5f);                    // [-0.5, 0.5)
    const float a = std::fabs(r);                            // fold onto [-0.25, 0.25]:
    const float q = std::copysign(std::min(a, 0.5f - a), r); // sin(pi - x) = sin(x)
    const float x = q * 6.28318530717958648f;                // [-pi/2, pi/2]
    const float x2 = x * x;
    const float x4 = x2 * x2;
    const float x8 = x4 * x4;
    const float c0 = 1.0f + x2 * (-1.0f / 6.0f);
    const float c1 = 1.0f / 120.0f + x2 * (-1.0f / 5040.0f);
    const float c2 = 1.0f / 362880.0f + x2 * (-1.0f / 39916800.0f);
    return x * ((c0 + x4 * c1) + x8 * c2);
}

// 2^x for |x| up to about 0.2, within about 1e-8 relative.
inline float exp2_small(float x) {
    const float y = x * 0.693147180559945309f;
    const float y2 = y * y;
    const float y4 = y2 * y2;
    const float a = 1.0f + y;
    const float b = 0.5f + y * (1.0f / 6.0f);
    const float c = 1.0f / 24.0f + y * (1.0f / 120.0f);
    return (a + y2 * b) + y4 * c;
}

} // namespace orvel::dsp
