/*
 * Replaces the global operator new and delete to count one thread's allocations between a start
 * and a stop call. Both forms of new share one malloc-backed helper. The flag and counter are
 * thread-local, so other threads do not disturb the count.
 */
#include "tests/effects/alloc_count.h"

#include <cstdlib>
#include <new>

namespace {
thread_local size_t t_count = 0;
thread_local bool t_armed = false;

void* counted_alloc(std::size_t n) {
    if (t_armed) ++t_count;
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t n) {
    return counted_alloc(n);
}
void* operator new[](std::size_t n) {
    return counted_alloc(n);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace orvel::test {

void start_counting_allocations() {
    t_count = 0;
    t_armed = true;
}

size_t stop_counting_allocations() {
    t_armed = false;
    return t_count;
}

size_t AllocationCount::count() const {
    return t_count;
}

} // namespace orvel::test
