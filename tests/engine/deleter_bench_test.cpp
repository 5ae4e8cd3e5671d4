// The deletion benchmark's measured step (scripts/bench-clean runs it; it is
// disabled in ordinary test runs). Deletes every item under ~/.cache of the
// test home named by $VORLIX_BENCH_HOME through the deleter, with every
// check in force, and prints the wall time of the run.
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/deleter.hpp"
#include "support/clean_home.hpp"

namespace {

using testutil::NoApps;

TEST(DeleterBench, DISABLED_DeleteCacheItems) {
    const char* path = std::getenv("VORLIX_BENCH_HOME");
    if (!path || !*path) GTEST_SKIP() << "set VORLIX_BENCH_HOME to a test home";
    auto home = engine::Home::fixture(path);
    ASSERT_TRUE(home.has_value()) << "the bench home does not open";

    std::vector<std::string> names;
    DIR* d = ::opendir((std::string(path) + "/.cache").c_str());
    ASSERT_NE(d, nullptr);
    while (const dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    std::vector<engine::PlanEntry> entries;
    for (std::size_t i = 0; i < names.size(); ++i) {
        entries.push_back(
            testutil::plan_entry(path, engine::CategoryId::XdgCache, 0, names[i], static_cast<std::uint32_t>(i)));
    }
    auto plan = testutil::plan_of(*home, std::move(entries));
    NoApps apps;
    std::atomic<bool> never{false};

    const auto start = std::chrono::steady_clock::now();
    auto report = engine::clean::execute(*home, plan, testutil::authority_for(*home, engine::CleanMode::Delete), apps,
                                         never, {});
    const auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(report.counts.removed, names.size());
    std::printf("bench-clean: removed %llu entries in %lld us\n",
                static_cast<unsigned long long>(report.removed_entries), static_cast<long long>(us));
}

}  // namespace
