// The test-only seam around the allocations of operator new: linking this
// into a test executable replaces the global operator new and delete (over
// malloc and free, so that the sanitizers still see every block) with ones
// that a test can make fail once, at an exact allocation, on a thread that
// is not its own: a drawing worker running out of memory for its scratch.
#pragma once

#include <chrono>

namespace testutil {

// While alive, the first allocation through operator new of at least
// `bytes` made on any thread but the one that made the object throws
// std::bad_alloc (or, for the nothrow forms, returns null). Every other
// allocation goes through. One at a time per process.
class FailAllocationElsewhere {
public:
    explicit FailAllocationElsewhere(std::size_t bytes = 1);
    ~FailAllocationElsewhere();
    FailAllocationElsewhere(const FailAllocationElsewhere&) = delete;
    FailAllocationElsewhere& operator=(const FailAllocationElsewhere&) = delete;

    // Whether the allocation has failed yet.
    bool failed() const;
    // Waits until it has, at most `limit`; whether it has.
    bool wait_failed(std::chrono::milliseconds limit) const;
};

}  // namespace testutil
