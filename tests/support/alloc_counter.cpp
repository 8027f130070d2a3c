/*
 * Replaces the program's global operator new and delete so that a test can count heap allocations.
 * The new forms here go through counted_alloc, which adds to a per-thread counter while that
 * thread is armed. A Guard arms its thread for its lifetime and reports the growth since it was
 * made.
 */
#include "tests/support/alloc_counter.h"

#include <cstdlib>
#include <new>

namespace {
thread_local size_t t_count = 0;
thread_local int t_armed = 0;

void* counted_alloc(size_t n, size_t align) {
    if (t_armed) ++t_count;
    // malloc(0) may return null, which would be taken for a failure below.
    if (n == 0) n = 1;
    // aligned_alloc wants a multiple of the alignment: 40 bytes at alignment 32 become (40 + 31) /
    // 32 * 32 = 64.
    void* p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (n + align - 1) / align * align)
                                                : std::malloc(n);
    if (!p) throw std::bad_alloc();
    return p;
}
} // namespace

void* operator new(size_t n) {
    return counted_alloc(n, 0);
}
void* operator new[](size_t n) {
    return counted_alloc(n, 0);
}
void* operator new(size_t n, std::align_val_t a) {
    return counted_alloc(n, static_cast<size_t>(a));
}
void* operator new[](size_t n, std::align_val_t a) {
    return counted_alloc(n, static_cast<size_t>(a));
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    try {
        return counted_alloc(n, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    try {
        return counted_alloc(n, 0);
    } catch (...) {
        return nullptr;
    }
}
// free accepts memory from malloc and aligned_alloc alike, so the delete forms can ignore size and
// alignment.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace alloc_counter {
size_t count() {
    return t_count;
}
void start_counting() {
    ++t_armed;
}
void stop_counting() {
    --t_armed;
}
// The counter is not reset, so an inner guard leaves an outer guard's difference intact.
Guard::Guard() : start_(t_count) {
    start_counting();
}
Guard::~Guard() {
    stop_counting();
}
size_t Guard::allocations() const {
    return t_count - start_;
}
} // namespace alloc_counter
