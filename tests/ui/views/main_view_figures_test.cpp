// The review statistics, the confirmation notes and the guide's modal size.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/update_support.hpp"
#include "ui/views/main_view_figures.hpp"

namespace {

using namespace apptest;
using engine::ItemState;
using ui::views::CategoryStats;

// Wraps each number in an ItemId and inserts it, giving the selection set that review_stats and
// the other helpers take.
engine::ItemIdSet ids(std::initializer_list<std::uint32_t> list) {
    engine::ItemIdSet out;
    for (auto i : list) out.insert(ItemId{i});
    return out;
}

TEST(ReviewStats, CountsEveryItemOnceByCategoryAndTotalsOnlyWhatCanBeCleanedOrIsBlocked) {
    const auto report = small_report();
    // Items 0 and 3 are the default; 2 is blocked and 5 advice-only, both in
    // the selection here to prove that only selectable items count as selected.
    const auto stats = ui::views::review_stats(report, ids({0, 2, 3, 5}));
    // UserCaches sums three items' bytes, 4096 + 8192 + 1000. The blocked item 2 is in the
    // selection, yet the selected figure stays 2, as the comment above states.
    EXPECT_EQ(stats.of(CategoryId::UserCaches), (CategoryStats{4096 + 8192 + 1000, 3, 2, 1}));
    EXPECT_EQ(stats.of(CategoryId::NpmCache), (CategoryStats{10000, 1, 1, 1}));
    EXPECT_EQ(stats.of(CategoryId::Trash), (CategoryStats{500, 1, 1, 0}));
    EXPECT_EQ(stats.of(CategoryId::GuideGoModCache), (CategoryStats{999, 1, 0, 0}))
        << "advice-only items count in their category";
    EXPECT_EQ(stats.of(CategoryId::XcodeDerivedData), CategoryStats{});
    // The total adds the first four categories' bytes and leaves out the 999 that the advice-only
    // category counted.
    EXPECT_EQ(stats.total_bytes, 4096u + 8192u + 1000u + 10000u + 500u) << "blocked in, advice-only out";
}

// An empty report with an empty selection must equal a default-built ReviewStats in every field.
TEST(ReviewStats, AnEmptyReportGivesZeroEverywhere) {
    const auto stats = ui::views::review_stats(engine::ScanReport{}, {});
    EXPECT_EQ(stats, ui::views::ReviewStats{});
}

// UINT64_MAX − 1 plus the blocked item's 5 would wrap to 3 in plain unsigned arithmetic. Both the
// category sum and the total must stop at UINT64_MAX instead.
TEST(ReviewStats, SumsSaturate) {
    engine::ScanReport r;
    r.items = {item(0, CategoryId::UserCaches, "a", UINT64_MAX - 1, ItemState::selectable(), true),
               item(1, CategoryId::UserCaches, "b", 5, ItemState::blocked(engine::BlockReason::of(
                                                              engine::BlockReason::Kind::Symlink)),
                    false)};
    const auto stats = ui::views::review_stats(r, ids({0}));
    EXPECT_EQ(stats.of(CategoryId::UserCaches).bytes, UINT64_MAX);
    EXPECT_EQ(stats.total_bytes, UINT64_MAX);
}

// Each listed category gets one per_category entry built from 1 and 100. The other summary fields
// stay at their defaults, so no note is triggered unless a case sets one.
engine::PlanSummary summary_of(std::vector<CategoryId> cats) {
    engine::PlanSummary s;
    for (auto c : cats) s.per_category.push_back({c, 1, 100});
    return s;
}

// The "all three" case sets off_by_default, not_default_count = 3 and stuck_bytes = 1500, and
// expects three notes in that order, with 1500 shown as 1.5 KB. The other cases check that only
// the Xcode and npm categories set has_dev_caches.
TEST(ConfirmNotes, EachNoteAppearsOnlyWhenItsFigureIsSetInTheirOrder) {
    struct Case {
        const char* name;
        engine::PlanSummary summary;
        std::vector<std::string> notes;
        bool dev;
    };
    auto all = summary_of({CategoryId::UserCaches, CategoryId::Trash});
    all.off_by_default = {CategoryId::UserLogs, CategoryId::Trash};
    all.not_default_count = 3;
    all.stuck_bytes = 1500;
    const std::vector<Case> cases = {
        {"nothing to say", summary_of({CategoryId::UserCaches}), {}, false},
        {"all three",
         all,
         {"기본으로 꺼져 있던 묶음: 로그와 진단 보고서, 휴지통",
          "기본 선택이 아닌 항목 3개가 들어 있습니다",
          "잠긴 폴더·잠금 플래그 때문에 지우지 못할 것으로 보이는 1.5 KB는 위 크기에 넣지 않았습니다"},
         false},
        {"xcode", summary_of({CategoryId::UserCaches, CategoryId::XcodeDerivedData}), {}, true},
        {"dev tools", summary_of({CategoryId::NpmCache}), {}, true},
        {"browsers and trash", summary_of({CategoryId::ChromeCache, CategoryId::Trash}), {}, false},
    };
    for (const auto& c : cases) {
        const auto got = ui::views::confirm_notes(c.summary);
        EXPECT_EQ(got.notes, c.notes) << c.name;
        EXPECT_EQ(got.has_dev_caches, c.dev) << c.name;
    }
}

// The table fits width = clamp(w − 80, 280, 560) and body = max(h − 230, 80). For 600×400 that
// gives 520 and 170; for 300×250, 220 is raised to 280 and 20 to 80.
TEST(GuideModalSize, StaysWithinItsLimitsAtEveryWindowSize) {
    struct Case {
        float w, h;
        ui::views::GuideModalSize want;
    };
    const std::vector<Case> cases = {
        {760, 520, {560, 290}},    // the window's minimum size
        {960, 640, {560, 410}},    // its default size
        {3000, 2000, {560, 1770}}, // never wider than 560
        {600, 400, {520, 170}},
        {300, 250, {280, 80}},     // never narrower than 280, the body never below 80
        {0, 0, {280, 80}},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::views::guide_modal_size(c.w, c.h), c.want) << c.w << "x" << c.h;
}

}  // namespace

namespace {

using ui::views::ReportCache;

// Wraps the report in a shared_ptr to const. The cache's report field is compared by pointer, so
// two wraps of equal reports count as different.
std::shared_ptr<const engine::ScanReport> shared(engine::ScanReport r) {
    return std::make_shared<const engine::ScanReport>(std::move(r));
}

// Two caches, one npm item, and two equal caches to prove the stable order.
engine::ScanReport sortable_report() {
    engine::ScanReport r;
    r.id = 3;
    r.items = {item(0, CategoryId::UserCaches, "small", 10, ItemState::selectable(), true),
               item(1, CategoryId::UserCaches, "big", 900, ItemState::selectable(), true),
               item(2, CategoryId::NpmCache, "npm", 50, ItemState::selectable(), true),
               item(3, CategoryId::UserCaches, "tie-a", 300, ItemState::selectable(), true),
               item(4, CategoryId::UserCaches, "tie-b", 300, ItemState::selectable(), true)};
    return r;
}

TEST(ReportCacheSync, DerivesStatesOncePerReportAndRowsOncePerTab) {
    ReportCache cache;
    const auto report = shared(sortable_report());
    ui::views::sync_report_cache(cache, report, CategoryId::UserCaches);
    EXPECT_EQ(cache.report, report);
    EXPECT_EQ(cache.report_id, 3u);
    EXPECT_EQ(cache.item_count, 5u);
    for (const auto id : engine::ALL_CATEGORIES) {
        EXPECT_EQ(cache.states[static_cast<std::size_t>(id)], report->category_state(id)) << engine::category_name(id);
    }
    // Rows hold the tab's item indices by size, largest first: 900 (item 1), then the two 300s in
    // report order (3 before 4), then 10 (item 0). The npm item 2 is left out.
    EXPECT_EQ(cache.rows, (std::vector<std::uint32_t>{1, 3, 4, 0})) << "largest first, ties in report order";
    EXPECT_EQ(cache.rows_category, static_cast<std::uint8_t>(CategoryId::UserCaches));

    // Scribbling on the cache shows whether a sync recomputes.
    cache.states[0] = engine::CategoryState::NeedsPermission;
    cache.rows = {42};
    ui::views::sync_report_cache(cache, report, CategoryId::UserCaches);
    EXPECT_EQ(cache.states[0], engine::CategoryState::NeedsPermission) << "same report and tab: kept";
    EXPECT_EQ(cache.rows, (std::vector<std::uint32_t>{42}));

    // A tab change rebuilds only the rows, here the single npm item 2, and leaves the per-report
    // states as they were.
    ui::views::sync_report_cache(cache, report, CategoryId::NpmCache);
    EXPECT_EQ(cache.states[0], engine::CategoryState::NeedsPermission) << "a new tab keeps the states";
    EXPECT_EQ(cache.rows, (std::vector<std::uint32_t>{2}));
    ui::views::sync_report_cache(cache, report, CategoryId::UserCaches);
    EXPECT_EQ(cache.rows, (std::vector<std::uint32_t>{1, 3, 4, 0})) << "switching back sorts again";

    // A category with no items gives empty rows, yet rows_category still records the tab, so the
    // next sync for that tab does not sort again.
    ui::views::sync_report_cache(cache, report, CategoryId::XcodeDerivedData);
    EXPECT_TRUE(cache.rows.empty());
    EXPECT_EQ(cache.rows_category, static_cast<std::uint8_t>(CategoryId::XcodeDerivedData));
}

TEST(ReportCacheSync, AnotherObjectIdOrItemCountRefreshesEverything) {
    const auto first = shared(sortable_report());
    auto fewer = sortable_report();
    fewer.items.pop_back();
    auto other_id = sortable_report();
    other_id.id = 4;
    struct Case {
        const char* name;
        std::shared_ptr<const engine::ScanReport> next;
    };
    // Each case changes one thing from the first report: a new object with equal contents, one
    // item fewer, or another id. Any one of these must refresh both the states and the rows.
    const std::vector<Case> cases = {
        {"the same numbers in a new object", shared(sortable_report())},
        {"the same id with fewer items", shared(fewer)},
        {"another id", shared(other_id)},
    };
    for (const auto& c : cases) {
        ReportCache cache;
        ui::views::sync_report_cache(cache, first, CategoryId::UserCaches);
        cache.states[0] = engine::CategoryState::NeedsPermission;
        cache.rows = {42};
        ui::views::sync_report_cache(cache, c.next, CategoryId::UserCaches);
        EXPECT_EQ(cache.report, c.next) << c.name;
        EXPECT_EQ(cache.states[0], c.next->category_state(CategoryId::UserCaches)) << c.name;
        EXPECT_NE(cache.rows, (std::vector<std::uint32_t>{42})) << c.name;
    }
}

// A report with no items still records the tab and yields no rows.
TEST(ReportCacheSync, AReportWithoutItemsGivesEmptyRowsForTheTab) {
    ReportCache cache;
    ui::views::sync_report_cache(cache, shared(engine::ScanReport{}), CategoryId::Trash);
    EXPECT_TRUE(cache.rows.empty());
    EXPECT_EQ(cache.rows_category, static_cast<std::uint8_t>(CategoryId::Trash));
}

}  // namespace
