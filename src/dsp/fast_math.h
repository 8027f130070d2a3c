// Cheap polynomial forms of the functions the voice and the LFOs need every sample,
// evaluated in Estrin's scheme for short dependency chains.
#pragma once

namespace orvel::dsp {

// sin(2 pi p) for p in [0, 1), within about 3e-7.
inline float sin_turns(float p) {
    float r = p >= 0.5f ? p - 1.0f : p; // [-0.5, 0.5)
    if (r > 0.25f)
        r = 0.5f - r;
    else if (r < -0.25f)
        r = -0.5f - r;
    const float x = r * 6.28318530717958648f; // [-pi/2, pi/2]
    const float x2 = x * x;
    const float x4 = x2 * x2;
    const float x8 = x4 * x4;
    const float a = 1.0f + x2 * (-1.0f / 6.0f);
    const float b = 1.0f / 120.0f + x2 * (-1.0f / 5040.0f);
    const float c = 1.0f / 362880.0f + x2 * (-1.0f / 39916800.0f);
    return x * ((a + x4 * b) + x8 * c);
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
