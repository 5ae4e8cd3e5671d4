// The test-only seam that refuses the engine its kernel call ring, as a
// kernel without io_uring or with it disabled does: linking this into a test
// executable defines vorlix_test_refuse_call_ring, the hook that
// src/engine/sys.cpp references weakly; the product defines it nowhere.
#pragma once

#include <string>

namespace testutil {

// While alive, every walk that makes its ring is refused one, and asks for
// its records name by name.
class CallRingRefused {
public:
    CallRingRefused();
    ~CallRingRefused();
    CallRingRefused(const CallRingRefused&) = delete;
    CallRingRefused& operator=(const CallRingRefused&) = delete;
};

// How many call rings this process holds open (descriptors of io_uring).
int open_call_rings();
// Whether this kernel and its settings give this process a call ring.
bool kernel_gives_call_rings();

}  // namespace testutil
