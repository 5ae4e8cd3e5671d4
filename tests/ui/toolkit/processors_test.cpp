// The window's threads are counted from the processors the process may run
// on: a child started on fewer processors than the machine has starts as
// many drawing threads as it was given (at most the pool's limit).
#include "ui/toolkit/processors.hpp"

#include <sched.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/display.hpp"
#include "support/testutil.hpp"
#include "ui/toolkit/raster/canvas.hpp"
#include "ui/toolkit/raster/drawing_pool.hpp"

namespace {

// The processors this thread may run on, by number.
std::vector<int> allowed_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> out;
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return out;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &set)) out.push_back(c);
    }
    return out;
}

// Runs the inner test in a child confined to the first `count` of the
// processors this thread may run on (the child takes the mask of the thread
// that starts it), and gives back what the child counted.
std::string counted_on(const std::vector<int>& allowed, std::size_t count) {
    cpu_set_t before;
    CPU_ZERO(&before);
    EXPECT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    for (std::size_t i = 0; i < count; ++i) CPU_SET(allowed[i], &narrowed);
    EXPECT_EQ(::sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
    const auto r = testutil::run(testutil::disabled_test_argv("ProcessorsInner.DISABLED_CountTheProcessorsGiven"));
    EXPECT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_TRUE(testutil::passed_alone(r));
    const auto at = r.out.find("counted ");
    if (at == std::string::npos) return "nothing counted: " + r.out;
    return r.out.substr(at, r.out.find('\n', at) - at);
}

TEST(Processors, TheDrawingThreadsAreThoseOfTheProcessorsTheProcessMayRunOn) {
    const std::vector<int> allowed = allowed_processors();
    ASSERT_FALSE(allowed.empty());
    // One, two and all of them: on a machine of more processors than that
    // the first two differ from the machine's count.
    std::vector<std::size_t> counts{1, 2, allowed.size()};
    counts.erase(std::remove_if(counts.begin(), counts.end(), [&](std::size_t n) { return n > allowed.size(); }),
                 counts.end());
    for (const std::size_t n : counts) {
        SCOPED_TRACE(std::to_string(n) + " of " + std::to_string(allowed.size()) + " processors");
        const unsigned threads = std::min<unsigned>(static_cast<unsigned>(n), ui::toolkit::raster::MAX_RASTER_THREADS);
        EXPECT_EQ(counted_on(allowed, n),
                  "counted " + std::to_string(n) + " processors, " + std::to_string(threads) + " drawing threads");
    }
}

TEST(ProcessorsInner, DISABLED_CountTheProcessorsGiven) {
    const unsigned processors = ui::toolkit::usable_processors();
    const ui::toolkit::raster::Rasteriser raster(ui::toolkit::raster::default_raster_threads());
    std::printf("counted %u processors, %u drawing threads\n", processors, raster.threads());
}

}  // namespace
