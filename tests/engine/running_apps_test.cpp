// Running-application snapshots: the fixed source and the rule that decides
// whether a live list can be trusted.
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/running_apps.hpp"
#include "support/running_app.hpp"

namespace {

using engine::AppsSnapshot;
using engine::FixedApps;
using engine::HomeKind;
using engine::RunningApp;

using testutil::app;

TEST(FixedApps, SnapshotIsTheListInOrder) {
    // The list keeps its order and its duplicate.
    auto fixed = FixedApps::bundle_ids({"com.example.running", "org.example.b", "com.example.running"});
    auto snap = fixed.snapshot();
    ASSERT_TRUE(snap.present());
    const std::vector<RunningApp> want{app("com.example.running"), app("org.example.b"), app("com.example.running")};
    EXPECT_EQ(*snap.apps, want);
    EXPECT_EQ(fixed.snapshot(), snap);  // every call returns the same copy

    // An empty list is still present, which keeps it apart from an absent snapshot.
    auto empty = FixedApps::bundle_ids({}).snapshot();
    ASSERT_TRUE(empty.present());
    EXPECT_TRUE(empty.apps->empty());

    // The constructor takes whole RunningApp records, not just bundle ids.
    const FixedApps full({app(std::nullopt, "Name", "/bin/x")});
    EXPECT_EQ(*full.snapshot().apps, std::vector<RunningApp>{app(std::nullopt, "Name", "/bin/x")});
}

// Four threads take 1,000 snapshots each and count any that do not hold both apps.
TEST(FixedApps, SafeFromSeveralThreads) {
    const auto fixed = FixedApps::bundle_ids({"a.b.c", "d.e.f"});
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (int j = 0; j < 1000; ++j) {
                if (fixed.snapshot().apps->size() != 2) ++bad;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(bad.load(), 0);
}

// Sane means some bundle id equals com.apple.dock or com.apple.finder, ignoring case; names,
// executable paths, longer ids and empty ids do not count.
TEST(LiveSnapshotIsSane, NeedsTheDockOrTheFinder) {
    using engine::types::live_snapshot_is_sane;
    struct Case {
        std::vector<RunningApp> apps;
        bool sane;
    };
    const Case cases[] = {
        {{}, false},
        {{app("com.example.running")}, false},
        {{app("com.apple.dock")}, true},
        {{app("COM.APPLE.DOCK")}, true},
        {{app("com.example.running"), app("Com.Apple.Finder")}, true},
        {{app(std::nullopt, "com.apple.dock")}, false},  // the name does not count
        {{app(std::nullopt, std::nullopt, "/System/Library/CoreServices/Dock.app/Contents/MacOS/Dock")}, false},
        {{app("com.apple.dock.extra")}, false},
        {{app("com.apple.docks")}, false},
        {{app("")}, false},
    };
    for (const auto& c : cases) {
        // The message names the last app's bundle id, or "-" when it has none.
        EXPECT_EQ(live_snapshot_is_sane(c.apps), c.sane) << (c.apps.empty() ? "(empty)" : c.apps.back().bundle_id.value_or("-"));
    }
}

// A live home keeps only a sane list and turns anything else into absent; a fixture home takes
// every snapshot as given.
TEST(AppsSnapshotForHome, LiveHomeTrustsOnlySaneLists) {
    const auto running = AppsSnapshot::of({app("com.example.running")});
    const auto with_dock = AppsSnapshot::of({app("com.example.running"), app("COM.APPLE.DOCK")});
    const auto empty = AppsSnapshot::of({});
    const auto absent = AppsSnapshot::absent();

    EXPECT_EQ(AppsSnapshot::for_home(running, HomeKind::Live), absent);
    EXPECT_EQ(AppsSnapshot::for_home(with_dock, HomeKind::Live), with_dock);
    // Even an empty list is not trusted by a live home.
    EXPECT_EQ(AppsSnapshot::for_home(empty, HomeKind::Live), absent);
    EXPECT_EQ(AppsSnapshot::for_home(absent, HomeKind::Live), absent);

    EXPECT_EQ(AppsSnapshot::for_home(running, HomeKind::Fixture), running);
    EXPECT_EQ(AppsSnapshot::for_home(empty, HomeKind::Fixture), empty);
    EXPECT_EQ(AppsSnapshot::for_home(absent, HomeKind::Fixture), absent);
    EXPECT_FALSE(AppsSnapshot::for_home(empty, HomeKind::Live).present());
    EXPECT_TRUE(AppsSnapshot::for_home(empty, HomeKind::Fixture).present());

    // A list the live home does not trust still keeps its programs, in order,
    // for the items that hold them; a test home takes the list as it is.
    const RunningApp tool = app(std::nullopt, "mytool", "/home/me/.cache/mytool/mytool");
    const RunningApp editor = app("org.example.editor", "Editor", "/usr/bin/editor");
    const auto programs = AppsSnapshot::of({app("com.example.running"), tool, app(std::nullopt, "x"), editor});
    AppsSnapshot kept = AppsSnapshot::absent();
    kept.untrusted = {tool, editor};
    EXPECT_EQ(AppsSnapshot::for_home(programs, HomeKind::Live), kept);
    EXPECT_FALSE(AppsSnapshot::for_home(programs, HomeKind::Live).present());
    EXPECT_EQ(AppsSnapshot::for_home(programs, HomeKind::Fixture), programs);
    // A fixture home leaves untrusted empty, since it trusts the whole list.
    EXPECT_TRUE(AppsSnapshot::for_home(programs, HomeKind::Fixture).untrusted.empty());
}

}  // namespace
