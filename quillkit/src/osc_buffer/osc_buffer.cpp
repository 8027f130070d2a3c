/*
 * Zeroes the ring at construction and copies the shown window out of it, cell by cell.
 */
#include "quillkit/src/osc_buffer/osc_buffer.h"

static_assert(std::atomic<float>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free);

OscBuffer::OscBuffer() {
    for (auto& s : samples_)
        s.store(0.0f, std::memory_order_relaxed);
}

std::array<float, OscBuffer::kWindow> OscBuffer::snapshot() const {
    std::array<float, kWindow> out;
    // Read once, so a start moved during the copy cannot split the window.
    const size_t start = display_start_.load(std::memory_order_relaxed);
    for (size_t k = 0; k < kWindow; ++k)
        out[k] = samples_[(start + k) & (kSize - 1)].load(std::memory_order_relaxed);
    return out;
}
