// Counts global operator new calls on this thread while an AllocationCount lives
// (the replacement operators are in alloc_count.cpp).
#pragma once

#include <cstddef>

namespace orvel::test {

void start_counting_allocations();
size_t stop_counting_allocations();

class AllocationCount {
  public:
    AllocationCount() { start_counting_allocations(); }
    ~AllocationCount() { stop_counting_allocations(); }
    size_t count() const;
};

} // namespace orvel::test
