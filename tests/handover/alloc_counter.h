// Counts heap allocations made on the calling thread while a guard is alive, through a
// replacement of the global operator new (defined once, in alloc_counter.cpp).
#pragma once

#include <cstddef>

namespace alloc_counter {

size_t count();

class Guard {
  public:
    Guard();
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    // Allocations on this thread since the guard was made.
    size_t allocations() const;

  private:
    size_t start_;
};

} // namespace alloc_counter
