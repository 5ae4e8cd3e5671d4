// Progress arithmetic of the scanning and cleaning screens.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/state.hpp"
#include "app/update.hpp"
#include "app/update_support.hpp"

namespace {

using namespace apptest;
using app::Msg;
using app::Phase;
using engine::CleanEvent;
using engine::ScanEvent;
// Steps that pass MAX show byte counts stopping at UINT64_MAX instead of wrapping.
constexpr std::uint64_t MAX = UINT64_MAX;

// Each walking event replaces the running bytes of the current category, so 1000 then 3000 shows
// 3000, not 4000. Shown bytes are the finished categories' sum plus that running figure.
// category_done adds its own total to the sum, clears current and counts one: 5000, then
// 5000+200=5200, then 5300. 5300+(MAX-100) saturates at MAX.
TEST(Progress, Scanning) {
    struct Step {
        ScanEvent event;
        std::optional<CategoryId> current;
        std::uint64_t bytes;
        std::uint32_t done_count;
    };
    const std::vector<Step> steps = {
        {started(CategoryId::UserCaches, 0), CategoryId::UserCaches, 0, 0},
        {ScanEvent::walking(CategoryId::UserCaches, 4096, 1000), CategoryId::UserCaches, 1000, 0},
        {ScanEvent::walking(CategoryId::UserCaches, 8192, 3000), CategoryId::UserCaches, 3000, 0},
        {ScanEvent::category_done(CategoryId::UserCaches, 3, 5000), std::nullopt, 5000, 1},
        {started(CategoryId::UserLogs, 1), CategoryId::UserLogs, 5000, 1},
        {ScanEvent::walking(CategoryId::UserLogs, 4096, 200), CategoryId::UserLogs, 5200, 1},
        {ScanEvent::category_done(CategoryId::UserLogs, 1, 300), std::nullopt, 5300, 2},
        {started(CategoryId::XcodeDerivedData, 2), CategoryId::XcodeDerivedData, 5300, 2},
        {ScanEvent::walking(CategoryId::XcodeDerivedData, 4096, MAX - 100), CategoryId::XcodeDerivedData, MAX, 2},
        {ScanEvent::category_done(CategoryId::XcodeDerivedData, 1, MAX), std::nullopt, MAX, 3},
        {started(CategoryId::XcodeDeviceSupport, 3), CategoryId::XcodeDeviceSupport, MAX, 3},
    };
    auto s = fresh();
    send(s, Msg::StartScan{});
    int n = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(n++);
        // Job 1 is the scan started above, and progress never produces effects.
        EXPECT_EQ(send(s, Msg::ScanProgress{1, step.event}), "[]");
        const auto* sc = s.phase.as<Phase::Scanning>();
        ASSERT_NE(sc, nullptr);
        EXPECT_EQ(sc->current, step.current);
        EXPECT_EQ(sc->bytes, step.bytes);
        EXPECT_EQ(sc->done_count, step.done_count);
        // The total stays at what the started helper's events carry, through every walking and
        // done event.
        EXPECT_EQ(sc->total, 23u);
    }
    // Finished categories are kept in finish order with their final bytes.
    const auto& done = s.phase.as<Phase::Scanning>()->done;
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[0], std::make_pair(CategoryId::UserCaches, std::uint64_t{5000}));
    EXPECT_EQ(done[2], std::make_pair(CategoryId::XcodeDerivedData, MAX));

    // Another job's progress changes nothing.
    const app::AppState before = s;
    // A ScanProgress for job 2, not the running job 1, is dropped; the whole state is compared.
    send(s, Msg::ScanProgress{2, ScanEvent::category_done(CategoryId::XcodeDeviceSupport, 1, 1)});
    EXPECT_EQ(s, before);
}

TEST(Progress, ScanningTakesTheTotalFromTheEvent) {
    auto s = fresh();
    send(s, {Msg::StartScan{}, Msg::ScanProgress{1, ScanEvent::category_started(CategoryId::NpmCache, 5, 40)}});
    EXPECT_EQ(s.phase.as<Phase::Scanning>()->total, 40u);
}

// ItemStarted sets index, total and current path; ItemAccepted and EnteringDir change nothing
// shown. Progress shows finished bytes plus the running count (300, 700). ItemDone adds its own
// bytes, so the shown value falls from 700 to 500. For the second item, 500+(MAX-1) shown and
// 500+MAX finished both saturate at MAX.
TEST(Progress, Cleaning) {
    struct Step {
        CleanEvent event;
        std::uint32_t index;
        std::uint32_t total;
        std::optional<std::string> current;
        std::uint64_t shown;
        std::uint64_t done_bytes;
        std::uint32_t done_items;
    };
    // These ids are the two items selected by in_confirming({3, 4}).
    const ItemId a{3};
    const ItemId b{4};
    const std::vector<Step> steps = {
        {clean_event(CleanEvent::ItemStarted{0, 2, a, "~/.npm/_cacache"}), 0, 2, "~/.npm/_cacache", 0, 0, 0},
        {clean_event(CleanEvent::ItemAccepted{a}), 0, 2, "~/.npm/_cacache", 0, 0, 0},
        {clean_event(CleanEvent::EnteringDir{0, a}), 0, 2, "~/.npm/_cacache", 0, 0, 0},
        {clean_event(CleanEvent::Progress{a, 4096, 300}), 0, 2, "~/.npm/_cacache", 300, 0, 0},
        {clean_event(CleanEvent::Progress{a, 8192, 700}), 0, 2, "~/.npm/_cacache", 700, 0, 0},
        {clean_event(CleanEvent::ItemDone{a, 500, engine::ItemStatus::removed()}), 0, 2, "~/.npm/_cacache", 500, 500,
         1},
        {clean_event(CleanEvent::ItemStarted{1, 2, b, "~/.Trash/old.txt"}), 1, 2, "~/.Trash/old.txt", 500, 500, 1},
        {clean_event(CleanEvent::Progress{b, 4096, MAX - 1}), 1, 2, "~/.Trash/old.txt", MAX, 500, 1},
        {clean_event(CleanEvent::ItemDone{b, MAX, engine::ItemStatus::removed()}), 1, 2, "~/.Trash/old.txt", MAX, MAX,
         2},
    };
    auto s = in_confirming({3, 4});
    // This sequence reaches Cleaning, and the clean runs as job 2.
    send(s, {Msg::SetExtraConfirm{true}, Msg::Arm{}, Msg::ConfirmClean{}});
    ASSERT_TRUE(s.phase.is<Phase::Cleaning>());
    int n = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(n++);
        EXPECT_EQ(send(s, Msg::CleanProgress{2, step.event}), "[]");
        const auto* cl = s.phase.as<Phase::Cleaning>();
        ASSERT_NE(cl, nullptr);
        EXPECT_EQ(cl->index, step.index);
        EXPECT_EQ(cl->total, step.total);
        EXPECT_EQ(cl->current, step.current);
        EXPECT_EQ(cl->shown_bytes, step.shown);
        EXPECT_EQ(cl->done_bytes, step.done_bytes);
        EXPECT_EQ(cl->done_items, step.done_items);
    }

    // A skipped item's start shows the finished bytes only.
    app::on_clean_progress(*s.phase.as<Phase::Cleaning>(),
                           clean_event(CleanEvent::ItemStarted{2, 3, ItemId{5}, "~/x"}));
    EXPECT_EQ(s.phase.as<Phase::Cleaning>()->shown_bytes, MAX);

    const app::AppState before = s;
    // Job 1 is the earlier scan, not the clean, so its event is dropped.
    send(s, Msg::CleanProgress{1, clean_event(CleanEvent::ItemDone{a, 1, engine::ItemStatus::removed()})});
    EXPECT_EQ(s, before) << "another job's progress";
}

}  // namespace
