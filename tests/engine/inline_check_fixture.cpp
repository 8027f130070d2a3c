// What scripts/check-inlined must find: a loop's wider builds reaching a helper out of line,
// one that passes a vector (built for the baseline, it takes it another way) and one that works
// W floats at a time (built for the baseline, it runs slowly).
#include <cstring>

#include "src/dsp/vector_width.h"

namespace orvel::inline_fixture {

template <class V> [[gnu::noinline]] V twice(V x) {
    return x + x;
}

template <int W> [[gnu::noinline]] float sum_by(const float* p) {
    using F = dsp::Vector<float, W>;
    F acc{};
    for (int i = 0; i < 64; i += W) {
        F x;
        std::memcpy(&x, p + i, sizeof x);
        acc += x;
    }
    float sum = 0.0f;
    for (int i = 0; i < W; ++i)
        sum += acc[i];
    return sum;
}

[[gnu::target(ORVEL_VECTOR_TARGET_16)]] void double_wide(float* p) {
    using F = dsp::Vector<float, 16>;
    F x;
    std::memcpy(&x, p, sizeof x);
    x = twice(x);
    std::memcpy(p, &x, sizeof x);
}

[[gnu::target(ORVEL_VECTOR_TARGET_8)]] float sum_wide(const float* p) {
    return sum_by<8>(p);
}

} // namespace orvel::inline_fixture
