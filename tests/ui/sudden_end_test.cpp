// An ending without the window, on the user's own home by a scripted
// backend: a clean in progress is told to stop and waited for, and the
// report names the item the stop left partly removed; one that does not
// stop in time is given up on; temporary homes still registered are
// removed; the report says which.
#include "ui/sudden_end.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "support/testutil.hpp"
#include "ui/app_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* LOST = "화면과의 연결이 끊어졌습니다.";

// What the scripted clean did, entry by entry.
struct EntryLog {
    std::mutex mu;
    std::vector<std::string> lines;
    std::atomic<bool> returned{false};
    void add(std::string line) {
        std::lock_guard lock(mu);
        lines.push_back(std::move(line));
    }
    std::vector<std::string> copy() {
        std::lock_guard lock(mu);
        return lines;
    }
};

// A window on the live home whose clean runs on a real worker thread.
struct LiveWindow {
    uitest_support::Window w;
    explicit LiveWindow(std::function<engine::CleanReport(const engine::CleanPlan&, const std::atomic<bool>&,
                                                          const ports::CleanEvents&)>
                            clean) {
        w.backend->kind = engine::HomeKind::Live;
        w.backend->on_clean = std::move(clean);
        ui::VorlixApp::Parts parts;
        parts.backend = w.backend;
        parts.services = std::make_unique<uitest_support::FakeServices>(w.services);
        parts.outcome = w.slot;
        w.app = ui::VorlixApp::create(w.ctx(), std::move(parts));
        w.to_confirming(10.0);
        w.send(app::Msg::Arm{});
        w.send(app::Msg::ConfirmClean{});
    }
};

// An ending with `limit` for a running clean, its report taken: the status
// the report gave and what it was given.
std::optional<ui::sudden_end::Ending> finish_taking_report(int status, std::chrono::milliseconds limit) {
    std::optional<ui::sudden_end::Ending> reported;
    const ui::sudden_end::ReportRegistration report([&reported, status](const ui::sudden_end::Ending& e) {
        reported = e;
        return status;
    });
    EXPECT_EQ(ui::sudden_end::finish(LOST, limit), status);
    return reported;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
    return done();
}

TEST(SuddenEnd, ACleanOnTheLiveHomeIsStoppedBetweenEntriesAndWaitedFor) {
    auto log = std::make_shared<EntryLog>();
    LiveWindow live([log](const engine::CleanPlan& plan, const std::atomic<bool>& cancel, const ports::CleanEvents&) {
        // A clean that reads the flag only between its entries: the ending
        // waits for the one it is on.
        for (int i = 0; i < 1000 && !cancel.load(std::memory_order_acquire); ++i) {
            log->add("begin " + std::to_string(i));
            std::this_thread::sleep_for(20ms);
            log->add("end " + std::to_string(i));
        }
        log->returned.store(true);
        engine::CleanReport r;
        r.scan_id = plan.scan_id;
        return r;
    });
    ASSERT_TRUE(live.w.state().phase.is<app::Phase::Cleaning>());
    ASSERT_TRUE(wait_until([&] { return log->copy().size() >= 3; }, 5000ms));

    std::optional<ui::sudden_end::Ending> reported;
    const ui::sudden_end::ReportRegistration report([&reported](const ui::sudden_end::Ending& e) {
        reported = e;
        return 7;
    });
    const int status = ui::sudden_end::finish(LOST, 10s);

    EXPECT_EQ(status, 7);
    // finish() returned only once the engine had.
    EXPECT_TRUE(log->returned.load());
    const auto lines = log->copy();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("end ")) << lines.back();
    EXPECT_EQ(lines.size() % 2, 0U);
    EXPECT_LT(lines.size(), 2000U);
    ASSERT_TRUE(reported.has_value());
    EXPECT_EQ(reported->what, LOST);
    EXPECT_TRUE(reported->clean_was_running);
    EXPECT_TRUE(reported->clean_stopped);
    EXPECT_TRUE(reported->left_partly.empty());
    EXPECT_EQ(ui::sudden_end::describe(*reported),
              std::string(LOST) + " 진행 중이던 정리를 멈췄습니다. 일부만 지워진 채 남은 항목은 없습니다.");
}

// The engine stops inside the item it is on: the line names the item the
// stop came in when that item was left partly removed, and says that none
// was when the stop came between two items or the item was left whole; an
// item left partly removed before the stop (a name it could not remove) is
// not the stop's doing and is not named.
TEST(SuddenEnd, TheLineNamesTheItemTheStopLeftPartlyRemoved) {
    using E = engine::CleanEvent;
    using Kind = engine::ItemStatus::Kind;
    const struct {
        const char* name;
        bool between;       // the stop comes after an item is done, before the next begins
        Kind held_ends;     // how the item the stop came in ends
        const char* tail;   // after "진행 중이던 정리를 멈췄습니다."
    } cases[] = {
        {"inside, partly removed", false, Kind::PartiallyRemoved, " 일부만 지워진 채 남은 항목: ~/Library/Caches/two"},
        {"inside, nothing removed yet", false, Kind::Skipped, " 일부만 지워진 채 남은 항목은 없습니다."},
        {"inside, its last name removed", false, Kind::Removed, " 일부만 지워진 채 남은 항목은 없습니다."},
        {"between two items", true, Kind::PartiallyRemoved, " 일부만 지워진 채 남은 항목은 없습니다."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto holding = std::make_shared<std::atomic<bool>>(false);
        LiveWindow live([&c, holding](const engine::CleanPlan& plan, const std::atomic<bool>& cancel,
                                      const ports::CleanEvents& events) {
            const char* paths[] = {"~/Library/Caches/one", "~/Library/Caches/two", "~/Library/Caches/three"};
            const auto status = [](Kind k) {
                engine::ItemStatus s;
                s.kind = k;
                if (k == Kind::Skipped) s.skip = engine::SkipReason::of(engine::SkipReason::Kind::Cancelled);
                return s;
            };
            for (std::uint32_t i = 0; i < 3; ++i) {
                const engine::ItemId item{i + 1};
                events(E{E::ItemStarted{i, 3, item, paths[i]}});
                Kind ends = i == 0 ? Kind::PartiallyRemoved : Kind::Removed;
                if (cancel.load(std::memory_order_acquire)) {
                    ends = Kind::Skipped;
                } else if (i == 1 && !c.between) {
                    // Held inside the second item until the stop comes.
                    holding->store(true);
                    while (!cancel.load(std::memory_order_acquire)) std::this_thread::sleep_for(1ms);
                    ends = c.held_ends;
                }
                events(E{E::ItemDone{item, 0, status(ends)}});
                if (i == 0 && c.between) {
                    holding->store(true);
                    while (!cancel.load(std::memory_order_acquire)) std::this_thread::sleep_for(1ms);
                }
            }
            engine::CleanReport r;
            r.scan_id = plan.scan_id;
            return r;
        });
        ASSERT_TRUE(wait_until([&] { return holding->load(); }, 5000ms));
        const auto reported = finish_taking_report(1, 10s);
        ASSERT_TRUE(reported.has_value());
        EXPECT_EQ(ui::sudden_end::describe(*reported), std::string(LOST) + " 진행 중이던 정리를 멈췄습니다." + c.tail);
    }
}

// A clean that an ordinary close stopped inside an item, and that ended
// before the display went, is not the ending's: a clean running at the
// ending, held between two items, leaves none partly removed.
TEST(SuddenEnd, AnEarlierCleansCutItemIsNotNamedByALaterEnding) {
    using E = engine::CleanEvent;
    auto inside = std::make_shared<std::atomic<bool>>(false);
    auto between = std::make_shared<std::atomic<bool>>(false);
    const auto one_item = [inside, between](bool hold_inside) {
        return [hold_inside, inside, between](const engine::CleanPlan& plan, const std::atomic<bool>& cancel,
                                              const ports::CleanEvents& events) {
            const engine::ItemId item{1};
            events(E{E::ItemStarted{0, 1, item, "~/Library/Caches/one"}});
            if (hold_inside) {
                inside->store(true);
                while (!cancel.load(std::memory_order_acquire)) std::this_thread::sleep_for(1ms);
            }
            events(E{E::ItemDone{item, 0, engine::ItemStatus::partially_removed()}});
            between->store(!hold_inside);
            while (!cancel.load(std::memory_order_acquire)) std::this_thread::sleep_for(1ms);
            engine::CleanReport r;
            r.scan_id = plan.scan_id;
            return r;
        };
    };
    {
        LiveWindow earlier(one_item(true));
        ASSERT_TRUE(wait_until([&] { return inside->load(); }, 5000ms));
        ASSERT_TRUE(ui::sudden_end::stop_cleans_and_wait(10s));
    }
    LiveWindow later(one_item(false));
    ASSERT_TRUE(wait_until([&] { return between->load(); }, 5000ms));
    const auto reported = finish_taking_report(1, 10s);
    ASSERT_TRUE(reported.has_value());
    EXPECT_EQ(ui::sudden_end::describe(*reported),
              std::string(LOST) + " 진행 중이던 정리를 멈췄습니다. 일부만 지워진 채 남은 항목은 없습니다.");
}

TEST(SuddenEnd, ACleanThatDoesNotStopInTimeIsGivenUpOn) {
    auto log = std::make_shared<EntryLog>();
    auto release = std::make_shared<std::atomic<bool>>(false);
    LiveWindow live([log, release](const engine::CleanPlan& plan, const std::atomic<bool>&,
                                   const ports::CleanEvents&) {
        log->add("begin 0");
        while (!release->load()) std::this_thread::sleep_for(1ms);
        log->returned.store(true);
        engine::CleanReport r;
        r.scan_id = plan.scan_id;
        return r;
    });
    ASSERT_TRUE(wait_until([&] { return !log->copy().empty(); }, 5000ms));

    std::optional<ui::sudden_end::Ending> reported;
    const ui::sudden_end::ReportRegistration report([&reported](const ui::sudden_end::Ending& e) {
        reported = e;
        return 1;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ui::sudden_end::finish(LOST, 200ms), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_FALSE(log->returned.load());
    ASSERT_TRUE(reported.has_value());
    EXPECT_TRUE(reported->clean_was_running);
    EXPECT_FALSE(reported->clean_stopped);
    EXPECT_EQ(ui::sudden_end::describe(*reported),
              std::string(LOST) + " 진행 중이던 정리가 10초 안에 멈추지 않아 기다리지 않고 끝냅니다.");
    release->store(true);
    EXPECT_TRUE(wait_until([&] { return log->returned.load(); }, 5000ms));
}

TEST(SuddenEnd, WithoutACleanItSaysOnlyWhatHappened) {
    const auto reported = finish_taking_report(1, 10s);
    ASSERT_TRUE(reported.has_value());
    EXPECT_FALSE(reported->clean_was_running);
    EXPECT_EQ(ui::sudden_end::describe(*reported), LOST);
}

TEST(SuddenEnd, RemovesTheTemporaryHomesStillRegisteredAndNoOther) {
    testutil::TempDir base;
    const std::string kept = base / "vorlix-demo-kept";
    const std::string held = base / "vorlix-demo-held";
    testutil::make_dirs(held + "/home/.cache/x");
    testutil::write_file(held + "/home/.cache/x/f", "data");
    testutil::make_dirs(kept + "/home");
    const ui::sudden_end::Leftover leftover{fs::path(held)};
    { const ui::sudden_end::Leftover released{fs::path(kept)}; }
    const ui::sudden_end::ReportRegistration report([](const ui::sudden_end::Ending&) { return 1; });
    EXPECT_EQ(ui::sudden_end::finish(LOST, 10s), 1);
    EXPECT_FALSE(fs::exists(held));
    EXPECT_TRUE(fs::exists(kept + "/home"));
}

}  // namespace
