// The review's row data: category and large-file status texts, tick states
// and messages, the items' order and look, ages of large files, and the
// column widths.
#include "ui/views/review/rows.hpp"

#include <cerrno>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/update_support.hpp"
#include "engine/format.hpp"
#include "ui/views/review/columns.hpp"
#include "ui/views/main_view_figures.hpp"

namespace {

using engine::CategoryId;
using engine::CategoryState;
using engine::ItemId;
using engine::ItemState;
using ui::views::Tone;

// Each case gives the state, item count, byte total and guide flag, with the text and tone
// expected for them.
TEST(CategoryStatus, FromStateItemsAndGuide) {
    struct Case {
        std::optional<CategoryState> state;
        std::uint32_t items;
        std::uint64_t bytes;
        bool guide;
        const char* text;
        Tone tone;
    };
    const std::string size = engine::format::bytes(1'234'567);
    // nullopt reads like NotScanned. NeedsPermission wins whatever the item count. Items under
    // Partial, Scanned or Missing show the size, in the weak tone for a guide. Partial with
    // nothing kept is a danger; no items otherwise shows the empty text.
    const Case cases[] = {
        {std::nullopt, 3, 1'234'567, false, "보지 않음", Tone::Weak},
        {CategoryState::NotScanned, 3, 1'234'567, false, "보지 않음", Tone::Weak},
        {CategoryState::NeedsPermission, 3, 1'234'567, false, "권한 필요", Tone::Danger},
        {CategoryState::NeedsPermission, 0, 0, false, "권한 필요", Tone::Danger},
        {CategoryState::Partial, 3, 1'234'567, false, size.c_str(), Tone::Text},
        {CategoryState::Partial, 3, 1'234'567, true, size.c_str(), Tone::Weak},
        {CategoryState::Partial, 0, 0, false, "살피지 못함", Tone::Danger},
        {CategoryState::Scanned, 3, 1'234'567, false, size.c_str(), Tone::Text},
        {CategoryState::Scanned, 3, 1'234'567, true, size.c_str(), Tone::Weak},
        {CategoryState::Missing, 1, 1'234'567, false, size.c_str(), Tone::Text},
        {CategoryState::Scanned, 0, 0, false, "없음", Tone::Weak},
        {CategoryState::Missing, 0, 0, true, "없음", Tone::Weak},
        // Empty items still count: a category of empty folders shows a size, not "없음".
        {CategoryState::Scanned, 2, 0, false, "0 B", Tone::Text},
    };
    // n names the case in the trace when a check fails.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n++);
        EXPECT_EQ(ui::views::category_status(c.state, c.items, c.bytes, c.guide),
                  (ui::views::StatusText{c.text, c.tone}));
    }
    // Zero gives the weak title tone and one gives normal text.
    EXPECT_EQ(ui::views::category_title_tone(0), Tone::Weak);
    EXPECT_EQ(ui::views::category_title_tone(1), Tone::Text);
}

TEST(LargeStatus, BeforeWhileAndAfterTheSearch) {
    // A default-constructed job reads as not yet searched.
    app::LargeJob job;
    EXPECT_EQ(ui::views::large_status(job), "찾기 전");
    // Running's payload does not appear in the status text.
    job.data = app::LargeJob::Running{4};
    EXPECT_EQ(ui::views::large_status(job), "찾는 중");
    auto report = std::make_shared<engine::large::LargeScanReport>();
    job.data = app::LargeJob::Done{report};
    // A finished search with no files shows a count of zero, not the before-search text.
    EXPECT_EQ(ui::views::large_status(job), "0개");
    // The status reads the shared report when it is called, so growing files after Done changes
    // the text to 12.
    report->files.resize(12);
    EXPECT_EQ(ui::views::large_status(job), "12개");
}

TEST(CategoryTick, StateAndMessage) {
    struct Case {
        std::uint32_t selectable, selected;
        ui::views::CategoryTick tick;
        bool sends_selected;
    };
    using T = ui::views::CategoryTick;
    // No selectable items gives None and no message. None or some selected gives Off or Partial,
    // which send select. All selected gives On, which sends deselect.
    const Case cases[] = {
        {0, 0, T::None, false}, {3, 0, T::Off, true}, {3, 1, T::Partial, true}, {3, 3, T::On, false}, {1, 1, T::On, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.selectable) + "/" + std::to_string(c.selected));
        EXPECT_EQ(ui::views::category_tick(c.selectable, c.selected), c.tick);
        // A None tick draws no box, so there is no message to check.
        if (c.tick == T::None) continue;
        const auto msg = ui::views::category_tick_message(CategoryId::NpmCache, c.selectable, c.selected);
        const auto* m = std::get_if<app::Msg::SetCategorySelected>(&msg.data);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->category, CategoryId::NpmCache);
        EXPECT_EQ(m->selected, c.sends_selected);
    }
}

TEST(ItemRows, LargestFirstAndEqualSizesInReportOrder) {
    engine::ScanReport r;
    // Repeated sizes (three 10s, two 50s) test tie order. The uint64 maximum checks the largest
    // value sorts first. One NpmCache item must be filtered out of UserCaches.
    const std::pair<CategoryId, std::uint64_t> items[] = {
        {CategoryId::UserCaches, 10}, {CategoryId::UserCaches, 50}, {CategoryId::NpmCache, 999},
        {CategoryId::UserCaches, 10}, {CategoryId::UserCaches, 50}, {CategoryId::UserCaches, 0},
        {CategoryId::UserCaches, 10}, {CategoryId::UserCaches, std::numeric_limits<std::uint64_t>::max()},
    };
    for (std::uint32_t i = 0; i < std::size(items); ++i) {
        r.items.push_back(apptest::item(i, items[i].first, "n" + std::to_string(i), items[i].second,
                                        ItemState::selectable(), false));
    }
    auto shared = std::make_shared<const engine::ScanReport>(r);
    ui::views::ReportCache cache;
    // sync_report_cache fills cache.rows with indices into report.items for the given tab, and
    // rebuilds them when the tab changes.
    auto rows_of = [&](CategoryId tab) {
        ui::views::sync_report_cache(cache, shared, tab);
        return cache.rows;
    };
    // Traced: the maximum (7), the 50s in report order (1, 4), the 10s (0, 3, 6), then the 0 (5).
    EXPECT_EQ(rows_of(CategoryId::UserCaches), (std::vector<std::uint32_t>{7, 1, 4, 0, 3, 6, 5}));
    EXPECT_EQ(rows_of(CategoryId::NpmCache), (std::vector<std::uint32_t>{2}));
    EXPECT_TRUE(rows_of(CategoryId::Trash).empty());
    // Returning to a tab rebuilds the same order.
    EXPECT_EQ(rows_of(CategoryId::UserCaches), (std::vector<std::uint32_t>{7, 1, 4, 0, 3, 6, 5})) << "and back";
    // Many equal sizes: a sort that is not stable shows them shuffled.
    engine::ScanReport many;
    for (std::uint32_t i = 0; i < 500; ++i) {
        // Every third item is 7 bytes and the rest are 5, which gives two long runs of ties.
        many.items.push_back(apptest::item(i, CategoryId::XdgCache, "x", i % 3 == 0 ? 7 : 5, ItemState::selectable(),
                                           false));
    }
    const auto rows = [&] {
        ui::views::ReportCache c;
        ui::views::sync_report_cache(c, std::make_shared<const engine::ScanReport>(many), CategoryId::XdgCache);
        return c.rows;
    }();
    ASSERT_EQ(rows.size(), 500u);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto& a = many.items[rows[i - 1]];
        const auto& b = many.items[rows[i]];
        // Each adjacent pair is either strictly larger then smaller, or equal with the lower
        // report index first.
        ASSERT_TRUE(a.alloc_bytes > b.alloc_bytes || (a.alloc_bytes == b.alloc_bytes && rows[i - 1] < rows[i])) << i;
    }
}

// The statistics follow the selection alongside the items: also for items
// out of id order or repeated, the counts are those of a lookup per item.
TEST(ItemRows, SelectedCountsWhateverTheIdOrder) {
    const std::vector<std::vector<std::uint32_t>> orders = {
        {0, 1, 2, 3, 4, 5, 6, 7}, {7, 6, 5, 4, 3, 2, 1, 0}, {3, 1, 4, 1, 5, 9, 2, 6}, {0, 5, 2, 7, 2, 8, 1, 9}};
    // The selection includes id 40, which no report holds, and id 2, which is advice-only; neither
    // may be counted.
    const engine::ItemIdSet selection = {ItemId{1}, ItemId{2}, ItemId{5}, ItemId{7}, ItemId{9}, ItemId{40}};
    for (const auto& ids : orders) {
        engine::ScanReport r;
        for (const auto id : ids) {
            const auto state = id == 2 ? ItemState::advice_only() : ItemState::selectable();
            // Odd ids go to UserCaches and even ids to NpmCache.
            r.items.push_back(apptest::item(id, id % 2 ? CategoryId::UserCaches : CategoryId::NpmCache, "x", 1, state,
                                            false));
        }
        // Expected counts by direct lookup, one per appearance. Example: for {3,1,4,1,5,9,2,6},
        // the odd ids counted are 1, 1, 5 and 9, giving 4. The even count is 0, because 2 is
        // advice-only and 4 and 6 are not selected.
        std::uint32_t odd = 0, even = 0;
        for (const auto& it : r.items) {
            if (!it.state.is_selectable() || !selection.contains(it.id)) continue;
            (it.id.value % 2 ? odd : even) += 1;
        }
        // review_stats must give these per-category counts whatever order the items arrive in.
        const auto stats = ui::views::review_stats(r, selection);
        EXPECT_EQ(stats.of(CategoryId::UserCaches).selected, odd);
        EXPECT_EQ(stats.of(CategoryId::NpmCache).selected, even);
    }
}

TEST(ItemRows, LookAndTickMessageByState) {
    struct Case {
        ItemState state;
        bool in_selection;
        ui::views::ItemRowLook look;
        std::optional<bool> sends;  // SetItemSelected's value, none when the click does nothing
    };
    // The first flag is false only for advice-only items. The second is true only for selectable
    // ones. The third follows the selection, even for a blocked item. Non-selectable rows use the
    // weak tone.
    const Case cases[] = {
        {ItemState::selectable(), false, {true, true, false, Tone::Text}, true},
        {ItemState::selectable(), true, {true, true, true, Tone::Text}, false},
        {ItemState::blocked(engine::BlockReason::running_app("A")), false, {true, false, false, Tone::Weak}, std::nullopt},
        // A blocked item that somehow sits in the selection still cannot be unticked from here.
        {ItemState::blocked(engine::BlockReason::of(engine::BlockReason::Kind::Denied)), true, {true, false, true, Tone::Weak},
         std::nullopt},
        {ItemState::advice_only(), false, {false, false, false, Tone::Weak}, std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n++);
        // Every case uses item id 4 in UserCaches, 1 byte in size.
        const auto it = apptest::item(4, CategoryId::UserCaches, "x", 1, c.state, false);
        engine::ItemIdSet sel;
        if (c.in_selection) sel.insert(ItemId{4});
        EXPECT_EQ(ui::views::item_row_look(it, sel), c.look);
        const auto msg = ui::views::item_tick_message(it, sel);
        // A message exists only for selectable items. Its value is the opposite of the item's
        // current selection.
        ASSERT_EQ(msg.has_value(), c.sends.has_value());
        if (!msg) continue;
        const auto* m = std::get_if<app::Msg::SetItemSelected>(&msg->data);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->item, ItemId{4});
        EXPECT_EQ(m->selected, *c.sends);
    }
}

TEST(LargeFiles, AgeNarrowAndHint) {
    const std::int64_t now = 1'800'000'000;
    // Without a modification time the age text is empty.
    EXPECT_EQ(ui::views::large_age_text(now, std::nullopt), "");
    // Otherwise large_age_text gives the same text as engine::format::age with the same arguments.
    EXPECT_EQ(ui::views::large_age_text(now, now), engine::format::age(now, now));
    EXPECT_EQ(ui::views::large_age_text(now, now - 3 * 86'400), engine::format::age(now, now - 3 * 86'400));
    EXPECT_FALSE(ui::views::large_age_text(now, now - 3 * 86'400).empty());
    // The threshold is strict: 469.9 is narrow and 470 is not.
    EXPECT_TRUE(ui::views::large_view_is_narrow(469.9f));
    EXPECT_FALSE(ui::views::large_view_is_narrow(470.0f));

    struct Case {
        std::vector<engine::RootState> roots;
        bool hint;
    };
    using RK = engine::RootState::Kind;
    // Only a Denied root with EPERM raises the hint. Denied with EACCES, Error with EPERM, missing
    // roots, or no roots do not.
    const Case cases[] = {
        {{}, false},
        {{engine::RootState::ok(), {RK::Missing, 0}}, false},
        {{{RK::Denied, EACCES}}, false},
        {{{RK::Error, EPERM}}, false},
        {{engine::RootState::ok(), {RK::Denied, EPERM}}, true},
        {{{RK::Denied, EPERM}, {RK::Denied, EPERM}}, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n++);
        engine::large::LargeScanReport r;
        // Every root shares one path; only its state matters here.
        for (const auto& s : c.roots) r.roots.push_back({"~/Downloads", s});
        EXPECT_EQ(ui::views::large_needs_files_and_folders_hint(r), c.hint);
    }
}

TEST(ColumnWidths, SharingColumnsSplitTheRestWithTheirMinimum) {
    using ui::views::ColumnRule;
    // Each rule is a minimum width and whether the column shares the leftover width. The items
    // table has two sharing columns between two fixed ones.
    const std::vector<ColumnRule> items = {{26, false}, {100, true}, {100, true}, {86, false}};
    const std::vector<ColumnRule> large = {{100, true}, {96, false}, {86, false}, {128, false}};
    struct Case {
        const std::vector<ColumnRule>* rules;
        float width;
        std::vector<float> want;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Traced: 612 - 26 - 86 = 500, split over two sharing columns, gives 250 each. 613 leaves 501,
    // which becomes 250 each after rounding down.
    const Case cases[] = {
        {&items, 612, {26, 250, 250, 86}},
        {&items, 613, {26, 250, 250, 86}},  // whole points: one point stays unused rather than overflowing
        {&items, 312, {26, 100, 100, 86}},
        {&items, 250, {26, 100, 100, 86}},  // the minimums win over the width
        {&items, 0, {26, 100, 100, 86}},
        {&items, -40, {26, 100, 100, 86}},
        {&items, inf, {26, 100, 100, 86}},
        {&large, 800, {490, 96, 86, 128}},
        {&large, 300, {100, 96, 86, 128}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n++);
        // Exact float comparison holds because every expected width is a whole number of points.
        EXPECT_EQ(ui::views::column_widths(c.width, *c.rules), c.want);
    }
}

}  // namespace
