// The widths of vector register that the engine's voice loop is built for.
#pragma once

#include <cstddef>
#include <utility>

namespace orvel::dsp {

// The voice loop is built for registers of 16 floats (AVX-512), 8 (AVX2) and 4 (the
// baseline), and the engine runs the widest build the processor takes. GCC 12 turns a
// comparison or a select on a vector wider than the build's registers into one per lane, and
// moves such a vector between registers through memory a piece at a time: code whose vectors
// would be wider takes the build's width as a template argument `W` and keeps its vectors
// within it. Each width does the same operations on each lane, so all give the same results.
// Everything a build reaches that takes W or passes a vector is always inlined, the attribute on
// its first declaration (a use before the definition otherwise makes a copy without it):
// scripts/check-inlined, run by the build, fails on one left out of line.
inline constexpr int kVectorWidths[] = {16, 8, 4};

// The instructions that the builds for 16 and 8 floats are made for (a macro: the target
// attribute and the processor's test take only a string literal). The baseline's are the
// compiler's default.
#define ORVEL_VECTOR_TARGET_16 "avx512f"
#define ORVEL_VECTOR_TARGET_8 "avx2"

// What a build's width decides, all of it here: the code that takes `W` asks these (and
// otherwise works W floats at a time: the fundamental's steps, the vibrato table's sines).
template <int W> struct WidthPlan {
    static_assert(W == 16 || W == 8 || W == 4, "a width the voice loop is built for");
    // A register holds two rows of eight lanes: the grain bank's pairs of formant rows and
    // two samples of the pulse trains' lanes each go as one vector; else row by row and
    // sample by sample.
    static constexpr bool kTwoRowsOfEight = W >= 16;
    // The 64-bit lanes of a register: the vibrato table's phases go this many at a time.
    static constexpr int kWords = W / 2;
};

// The width of the translation unit's own build, for callers outside the engine's loop.
#if defined(__AVX512F__)
inline constexpr int kBuildWidth = 16;
#elif defined(__AVX2__)
inline constexpr int kBuildWidth = 8;
#else
inline constexpr int kBuildWidth = 4;
#endif

// A vector of N values of T (an alias template alone would drop a dependent vector_size).
template <class T, int N> struct VectorOf {
    typedef T type __attribute__((vector_size(size_t(N) * sizeof(T))));
};
template <class T, int N> using Vector = typename VectorOf<T, N>::type;

// The N lanes of a, then the N lanes of b, as one vector.
template <int N, class V> [[gnu::always_inline]] inline auto concat(V a, V b) {
    return [&]<size_t... I>(std::index_sequence<I...>) __attribute__((always_inline)) {
        return __builtin_shufflevector(a, b, I...);
    }
    (std::make_index_sequence<2 * N>{});
}

// Whether this processor (and its system) runs the build for `width`.
bool runs_vector_width(int width);
// The width that engines made from now on run: the widest this processor runs, unless a test
// chose another.
int vector_width();

namespace testing {
// Engines made from now on run the build for `width` (one this processor runs; 0: the
// widest again).
void set_vector_width(int width);
} // namespace testing

} // namespace orvel::dsp
