// Counts heap allocations made on the calling thread while counting is on, through a
// replacement of the global operator new (defined once, in alloc_counter.cpp; a test program
// links it through the `test_alloc_counter` library).
#pragma once

#include <cstddef>

namespace alloc_counter {

// Allocations counted on this thread so far.
size_t count();
// Counting on this thread from a start to its stop; starts nest.
void start_counting();
void stop_counting();

// Counts for the life of the guard.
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
