// A fixed number of float cells that the audio thread writes once per block and the
// editor reads whenever it redraws. Each cell is stored and loaded whole (relaxed
// atomics), so there is no lock; a reader may see cells of two consecutive blocks.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

class PublishedValues {
  public:
    // `count` cells, all 0. Allocates; construct off the audio thread.
    explicit PublishedValues(size_t count);

    PublishedValues(const PublishedValues&) = delete;
    PublishedValues& operator=(const PublishedValues&) = delete;

    size_t size() const { return count_; }

    // Audio side, never allocates: cell i gets values[i] for i below both size() and
    // `count`; the cells from `count` on become 0. A null `values` clears every cell.
    void write(const float* values, size_t count);
    void write(std::span<const float> values) { write(values.data(), values.size()); }
    // Audio side: one cell; an index past the end is ignored.
    void set(size_t index, float value) {
        if (index < count_) cells_[index].store(value, std::memory_order_relaxed);
    }

    // Editor side: the cell's value, or 0 when `index` is past the end.
    float get(size_t index) const;
    // Editor side: a new array of all cells.
    std::vector<float> to_vec() const;

  private:
    size_t count_;
    std::unique_ptr<std::atomic<float>[]> cells_;
};
