// Real deletions while another thread keeps swapping the item directory and
// directories inside it for symbolic links to a canary tree, or moving them
// away. The canary must survive every run unchanged, and every run must end
// in one of the deleter's own outcomes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/deleter.hpp"
#include "support/clean_home.hpp"
#include "support/testutil.hpp"
#include "support/tree_snapshot.hpp"

namespace {

using engine::CategoryId;
using engine::ItemStatus;
using engine::PathOp;
using testutil::CleanHome;
using testutil::NoApps;
using testutil::put;

// The item: three levels of directories with a few files each.
void build_item(const std::string& item) {
    for (const char* dir : {"", "/a", "/a/b", "/a/b/c", "/d", "/d/e"}) {
        for (int i = 0; i < 12; ++i) put(item + dir + "/f" + std::to_string(i), "planned");
    }
}

// A canary tree whose names mirror the item's, so that a deletion that
// followed a link would find matching names there.
void build_canary(const std::string& canary) {
    for (const char* dir : {"", "/a", "/a/b", "/a/b/c", "/b", "/c", "/sub"}) {
        for (int i = 0; i < 12; ++i) put(canary + dir + "/f" + std::to_string(i), "canary " + std::to_string(i));
    }
}

// Removes a path without following links, for the clean-up between runs.
void wipe(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlink(path.c_str());
        return;
    }
    testutil::remove_tree_by_path(path);
}

TEST(DeleterRace, CanaryTreeSurvivesSwapsAndMovesDuringRealDeletions) {
    CleanHome home;
    testutil::TempDir outside{"vorlix-canary-"};
    const std::string canary = outside / "canary";
    const std::string away = outside / "away";
    build_canary(canary);
    testutil::make_dirs(away);
    put(home / ".cache/keep/file", "not planned");
    const auto canary_before = testutil::snapshot_tree(canary);
    const std::string cache = home / ".cache";
    const std::string item = cache + "/item";

    const std::set<PathOp> allowed_ops{PathOp::Stat, PathOp::Open,   PathOp::Read,   PathOp::Unlink,
                                       PathOp::Rmdir, PathOp::Verify, PathOp::Moved};
    std::mt19937 rng(12345);
    NoApps apps;
    std::atomic<bool> never{false};
    std::set<std::string> seen_statuses;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int runs = 0;
    for (; runs < 300 && (runs < 40 || std::chrono::steady_clock::now() < deadline); ++runs) {
        build_item(item);
        auto entry = testutil::plan_entry(home, CategoryId::XdgCache, 0, "item", 0);
        auto plan = testutil::plan_of(home, {entry});
        auto authority = testutil::authority_for(home, engine::CleanMode::Delete);

        // The interferer: swap a directory of the item for a link to the
        // canary, or move it away, then put it back; again and again.
        std::atomic<bool> stop{false};
        std::atomic<bool> started{false};
        const unsigned seed = rng();
        std::thread interferer([&, seed] {
            std::mt19937 local(seed);
            const std::vector<std::pair<std::string, std::string>> targets{
                {item, canary},
                {item + "/a", canary + "/a"},
                {item + "/a/b", canary + "/b"},
                {item + "/a/b/c", canary + "/c"},
                {item + "/d", canary + "/sub"},
            };
            started = true;
            while (!stop.load()) {
                const auto& [path, link_to] = targets[local() % targets.size()];
                const std::string aside = path + ".aside";
                const std::string moved = away + "/m" + std::to_string(local() % 4);
                if (local() % 2 == 0) {
                    if (::rename(path.c_str(), aside.c_str()) == 0) {
                        ::symlink(link_to.c_str(), path.c_str());
                        std::this_thread::yield();
                        ::unlink(path.c_str());
                        ::rename(aside.c_str(), path.c_str());
                    }
                } else if (::rename(path.c_str(), moved.c_str()) == 0) {
                    std::this_thread::yield();
                    ::rename(moved.c_str(), path.c_str());
                }
            }
        });
        while (!started.load()) std::this_thread::yield();
        auto report = engine::clean::execute(home.home(), plan, authority, apps, never, {});
        stop = true;
        interferer.join();

        ASSERT_EQ(report.outcomes.size(), 1u);
        const auto& o = report.outcomes[0];
        std::string shown(engine::item_status_name(o.status.kind));
        if (o.status.kind == ItemStatus::Kind::Skipped) shown += std::string("/") + std::string(engine::skip_reason_name(o.status.skip.kind));
        if (o.status.kind == ItemStatus::Kind::Failed) shown += std::string("/") + std::string(engine::fail_reason_name(o.status.fail.kind));
        seen_statuses.insert(shown);
        for (const auto& e : o.errors) {
            EXPECT_TRUE(allowed_ops.count(e.op)) << "run " << runs << ": " << engine::path_op_name(e.op) << " "
                                                 << e.display_path;
        }
        auto canary_now = testutil::snapshot_tree(canary);
        ASSERT_EQ(canary_now, canary_before) << "run " << runs << " ended as " << shown;
        ASSERT_EQ(testutil::read_file(home / ".cache/keep/file"), "not planned");

        // Start the next run from a clean cache.
        for (const char* name : {"item", "item.aside"}) wipe(cache + "/" + name);
        for (int m = 0; m < 4; ++m) wipe(away + "/m" + std::to_string(m));
    }
    EXPECT_EQ(testutil::snapshot_tree(canary), canary_before);
    std::string summary;
    for (const auto& s : seen_statuses) summary += s + " ";
    std::printf("%d runs; outcomes seen: %s\n", runs, summary.c_str());
}

}  // namespace
