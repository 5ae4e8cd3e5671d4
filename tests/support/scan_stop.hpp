// The test-only seam that stops the --scan command's scan at a chosen event,
// as a stop pressed in the window would. Linking this into a test executable
// defines vorlix_test_stop_scan, the hook that src/cli/scan_cmd.cpp
// references weakly; the product defines it nowhere.
#pragma once

#include <functional>

#include "engine/scan.hpp"

namespace testutil {

// While alive, the command's scan is stopped at the first event for which
// `when` answers true (it is asked again for every later event, too).
class ScanStop {
public:
    explicit ScanStop(std::function<bool(const engine::ScanEvent&)> when);
    ~ScanStop();
    ScanStop(const ScanStop&) = delete;
    ScanStop& operator=(const ScanStop&) = delete;

    bool asks_to_stop(const engine::ScanEvent& event) const { return when_ && when_(event); }

private:
    std::function<bool(const engine::ScanEvent&)> when_;
    ScanStop* previous_;
};

}  // namespace testutil
