// Counts the bytes this test program holds through operator new while a
// counter is running, so a test can hold a bound on memory, not on time.
#pragma once

#include <cstddef>

namespace pixmend::testing {

class AllocationCounter {
  public:
    AllocationCounter();  // starts counting from zero
    ~AllocationCounter(); // stops counting
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // The most bytes held at once by blocks allocated since the start.
    std::size_t peakBytes() const;
    // The largest single block asked for.
    std::size_t largestBlock() const;
};

} // namespace pixmend::testing
