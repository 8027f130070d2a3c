/*
 * Picks the widest vector width the processor supports, unless a stored choice overrides that.
 */
#include "src/dsp/vector_width.h"

#include <atomic>

namespace orvel::dsp {

namespace {
// 0 means no choice, so vector_width() probes the processor; relaxed order is enough, as no other
// data is published through it.
std::atomic<int> chosen_width{0};
} // namespace

bool runs_vector_width(int width) {
    __builtin_cpu_init(); // may run before the library's constructors (a host's early call)
    switch (width) {
    case 16:
        return __builtin_cpu_supports(ORVEL_VECTOR_TARGET_16);
    case 8:
        return __builtin_cpu_supports(ORVEL_VECTOR_TARGET_8);
    case 4:
        return true;
    default:
        return false;
    }
}

int vector_width() {
    if (const int w = chosen_width.load(std::memory_order_relaxed)) return w;
    // Widths run from widest to narrowest, so the first supported one wins.
    for (const int w : kVectorWidths)
        if (runs_vector_width(w)) return w;
    return 4;
}

void testing::set_vector_width(int width) {
    // An unsupported width, such as 5, stores 0 and so restores detection.
    chosen_width.store(runs_vector_width(width) ? width : 0, std::memory_order_relaxed);
}

} // namespace orvel::dsp
