/*
 * Copies a block of values into a fixed array of atomic floats and reads them back singly or as a
 * whole.
 */
#include "quillkit/src/osc_buffer/published_values.h"

static_assert(std::atomic<float>::is_always_lock_free);

PublishedValues::PublishedValues(size_t count) : count_(count), cells_(new std::atomic<float>[count]) {
    for (size_t i = 0; i < count_; ++i)
        cells_[i].store(0.0f, std::memory_order_relaxed);
}

void PublishedValues::write(const float* values, size_t count) {
    // With 22 cells and a count of 10, cells 0..9 are copied and 10..21 zeroed. A null pointer
    // makes n 0, so the second loop clears everything.
    const size_t n = values ? (count < count_ ? count : count_) : 0;
    for (size_t i = 0; i < n; ++i)
        cells_[i].store(values[i], std::memory_order_relaxed);
    for (size_t i = n; i < count_; ++i)
        cells_[i].store(0.0f, std::memory_order_relaxed);
}

float PublishedValues::get(size_t index) const {
    return index < count_ ? cells_[index].load(std::memory_order_relaxed) : 0.0f;
}

std::vector<float> PublishedValues::to_vec() const {
    std::vector<float> out(count_);
    for (size_t i = 0; i < count_; ++i)
        out[i] = cells_[i].load(std::memory_order_relaxed);
    return out;
}
