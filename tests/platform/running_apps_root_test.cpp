// The system's running-applications source on the account's own home: this
// build's live list never holds the Dock or the Finder, so it is not
// trusted, yet a program started from inside an item still keeps that item
// out of reach, in the scan and again right before each entry of a clean.
// Prepared as root (the account's password entry pointing at a temporary
// home in a private mount namespace), checked as the account.
#include <sys/stat.h>

#include <atomic>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/deleter.hpp"
#include "engine/scan.hpp"
#include "platform/running_apps.hpp"
#include "support/clean_home.hpp"
#include "support/live_home.hpp"
#include "support/program.hpp"

namespace {

using engine::BlockReason;
using engine::CategoryId;
using engine::ItemState;
using engine::ItemStatus;
using engine::SkipReason;
using testutil::Checks;

// The port lists the account's processes that have a display.
const std::vector<std::string> DISPLAY_ENV{"DISPLAY=:99"};

std::string state_of(const engine::ScanReport& report, const std::string& display_path) {
    for (const auto& item : report.items) {
        if (item.display_path == display_path) return engine::debug_text(item.state);
    }
    return "(no item)";
}

using testutil::status_text;

bool exists(const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

TEST(RunningAppsAsRoot, ProgramsInsideItemsOfTheLiveHomeBlockThem) {
    if (!testutil::is_root()) GTEST_SKIP() << "needs root to point the account's home elsewhere";
    if (!testutil::test_account()) GTEST_SKIP() << "the unprivileged test account is missing";
    testutil::LiveHome live;
    auto failures = live.run([&](Checks& c) {
        // Programs inside items of an unguarded and of a guarded category,
        // a program that is an item itself, one started only after the
        // scan, and items nothing runs from.
        testutil::install_sleep(live / ".cache/mytool/mytool");
        testutil::install_sleep(live / ".cache/solo");
        testutil::install_sleep(live / ".cache/later/later");
        testutil::install_sleep(live / "Library/Caches/com.example.tool/bin/tool");
        testutil::make_dirs(live / ".cache/idle");
        testutil::write_file(live / ".cache/idle/f", "x");
        testutil::make_dirs(live / "Library/Caches/com.example.other");

        auto home = engine::Home::live_from_passwd();
        if (!home || home->path() != live.path()) return c.fail("the live home does not open");
        const platform::MacRunningApps source;
        c.expect(!engine::AppsSnapshot::for_home(source.snapshot(), engine::HomeKind::Live).present(),
                 "the live list is not trusted here");

        const testutil::Program mytool(live / ".cache/mytool/mytool", {"30"}, DISPLAY_ENV);
        const testutil::Program solo(live / ".cache/solo", {"30"}, DISPLAY_ENV);
        const testutil::Program tool(live / "Library/Caches/com.example.tool/bin/tool", {"30"}, DISPLAY_ENV);

        const std::atomic<bool> never{false};
        const auto report = engine::scan::scan(*home, source, never, {});
        const struct {
            std::string path;
            ItemState want;
        } items[] = {
            {"~/.cache/mytool", ItemState::blocked(BlockReason::running_app("mytool"))},
            {"~/.cache/solo", ItemState::blocked(BlockReason::running_app("solo"))},
            {"~/Library/Caches/com.example.tool", ItemState::blocked(BlockReason::running_app("tool"))},
            // A guarded category stays unknown without a trusted list.
            {"~/Library/Caches/com.example.other", ItemState::blocked(BlockReason::of(BlockReason::Kind::GuardUnknown))},
            {"~/.cache/idle", ItemState::selectable()},
            {"~/.cache/later", ItemState::selectable()},
        };
        for (const auto& i : items) {
            const std::string got = state_of(report, i.path);
            c.expect(got == engine::debug_text(i.want), "scan " + i.path + ": " + got);
        }

        // The window's clean asks again before each entry: the program
        // started since the scan protects its item too.
        const testutil::Program later(live / ".cache/later/later", {"30"}, DISPLAY_ENV);
        const auto plan = testutil::plan_of(*home, {
                                                       testutil::plan_entry(live.path(), CategoryId::XdgCache, 0, "idle", 0),
                                                       testutil::plan_entry(live.path(), CategoryId::XdgCache, 0, "later", 1),
                                                       testutil::plan_entry(live.path(), CategoryId::XdgCache, 0, "mytool", 2),
                                                       testutil::plan_entry(live.path(), CategoryId::XdgCache, 0, "solo", 3),
                                                   });
        const auto authority = engine::Authority::resolve(*home, engine::Origin::App, false, std::nullopt);
        if (!authority || !authority->deletes()) return c.fail("the window may not delete on its home");
        const auto cleaned = engine::clean::execute(*home, plan, *authority, source, never, {});
        const ItemStatus want[] = {
            ItemStatus::removed(),
            ItemStatus::skipped(SkipReason::running_app("later")),
            ItemStatus::skipped(SkipReason::running_app("mytool")),
            ItemStatus::skipped(SkipReason::running_app("solo")),
        };
        if (cleaned.outcomes.size() != 4) return c.fail("not one outcome per entry");
        for (std::size_t i = 0; i < 4; ++i) {
            c.expect(cleaned.outcomes[i].status == want[i],
                     plan.entries[i].display_path + ": " + status_text(cleaned.outcomes[i].status));
        }
        c.expect(!exists(live / ".cache/idle"), "the idle item went");
        for (const char* kept : {".cache/later/later", ".cache/mytool/mytool", ".cache/solo"}) {
            c.expect(exists(live / kept), std::string(kept) + " stays");
        }
    });
    EXPECT_EQ(failures, "");
}

}  // namespace
