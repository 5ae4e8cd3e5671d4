/*
 * Tests for CleanPlan::build and CleanPlan::summary, run against scan reports made in memory.
 * report_of gives each report a fixed scan id and home device/inode. It adds one item per spec,
 * and each item's id equals its index. ids turns a list of numbers into a selection set. The build
 * tests check three things: selected items are copied into entries in id order, expected bytes are
 * allocated minus stuck bytes floored at zero, and any bad selection fails as a whole. The summary
 * tests check per-category totals, saturating sums, the trash confirmation and the off-by-default
 * list.
 */
#include <cstdint>

#include <gtest/gtest.h>

#include "engine/plan.hpp"

namespace {

using engine::BlockReason;
using engine::CategoryId;
using engine::CleanPlan;
using engine::ItemId;
using engine::ItemIdSet;
using engine::ItemState;
using engine::PlanError;
using engine::PlanSummary;
using engine::ScanItem;
using engine::ScanReport;
using PK = engine::PlanError::Kind;

// Only category is required; the defaults give a selectable, preselected item of zero size.
struct ItemSpec {
    CategoryId category;
    ItemState state = ItemState::selectable();
    std::uint64_t alloc = 0;
    std::uint64_t stuck = 0;
    bool default_selected = true;
};

// Each item's id equals its index in items, which build relies on. root_index cycles through 0, 1
// and 2, and inode 1000+i keeps every ident distinct, so the tests can see these fields were
// copied.
ScanReport report_of(std::initializer_list<ItemSpec> specs) {
    ScanReport r;
    r.id = 17;
    r.home_dev = 0x1234;
    r.home_ino = 0x5678;
    for (const auto& s : specs) {
        ScanItem item;
        const auto i = static_cast<std::uint32_t>(r.items.size());
        item.id = ItemId{i};
        item.category = s.category;
        item.root_index = static_cast<std::uint8_t>(i % 3);
        item.name = "name-" + std::to_string(i);
        item.display_name = item.name;
        item.display_path = "~/root/" + item.name;
        item.ident = engine::FileIdent{0x1234, 1000 + i, engine::FileKind::Dir};
        item.alloc_bytes = s.alloc;
        item.stuck_alloc_bytes = s.stuck;
        item.state = s.state;
        // A spec that asks for preselection on a non-selectable state still yields an item that is
        // not preselected.
        item.default_selected = s.default_selected && s.state.is_selectable();
        r.items.push_back(std::move(item));
    }
    return r;
}

ItemIdSet ids(std::initializer_list<std::uint32_t> list) {
    ItemIdSet out;
    for (auto v : list) out.insert(ItemId{v});
    return out;
}

// A blocked state with a running-app reason, shared by the build tests.
const ItemState BLOCKED = ItemState::blocked(BlockReason::running_app("Xcode"));

TEST(PlanBuild, CopiesTheSelectedItemsInIdOrder) {
    const auto r = report_of({
        {CategoryId::NpmCache, ItemState::selectable(), 10'000, 1'000, true},
        {CategoryId::UserCaches, ItemState::selectable(), 500, 0, false},
        {CategoryId::Trash, ItemState::selectable(), 7, 9, false},
    });
    // The selection names item 2 before item 0, yet the entries come out as item 0, then item 2.
    const auto plan = CleanPlan::build(r, ids({2, 0}));
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->scan_id, 17u);
    EXPECT_EQ(plan->home_dev, 0x1234u);
    EXPECT_EQ(plan->home_ino, 0x5678u);
    ASSERT_EQ(plan->entries.size(), 2u);

    const auto& a = plan->entries[0];
    EXPECT_EQ(a.item, ItemId{0});
    EXPECT_EQ(a.name, "name-0");
    EXPECT_EQ(a.display_path, "~/root/name-0");
    EXPECT_EQ(a.ident, r.items[0].ident);
    // expected_bytes is 10'000 allocated minus 1'000 stuck, giving 9'000.
    EXPECT_EQ(a.expected_bytes, 9'000u);
    EXPECT_EQ(a.stuck_alloc_bytes, 1'000u);
    EXPECT_TRUE(a.default_selected);
    EXPECT_EQ(a.category, CategoryId::NpmCache);
    EXPECT_EQ(a.root_index, 0u);

    const auto& b = plan->entries[1];
    EXPECT_EQ(b.item, ItemId{2});
    EXPECT_EQ(b.expected_bytes, 0u);  // stuck bytes larger than allocated
    EXPECT_EQ(b.stuck_alloc_bytes, 9u);
    EXPECT_FALSE(b.default_selected);
    EXPECT_EQ(b.root_index, 2u);
}

TEST(PlanBuild, RefusesTheWholeSelectionAtTheFirstBadItem) {
    const auto r = report_of({
        {CategoryId::NpmCache},                                       // 0 selectable
        {CategoryId::NpmCache, BLOCKED},                              // 1 blocked
        {CategoryId::GuideGoModCache, ItemState::advice_only()},      // 2 advice only
        {CategoryId::NpmCache},                                       // 3 selectable
        {CategoryId::XdgCache, ItemState::blocked(BlockReason::of(BlockReason::Kind::Denied))},  // 4
        {CategoryId::GuidePnpmStore, ItemState::selectable()},        // 5 selectable, but a guide category
    });
    struct Case {
        ItemIdSet selection;
        PlanError expected;
    };
    // An empty selection gives Empty with no id. Ids past the end of the report give UnknownItem.
    // Blocked or denied states give NotSelectable. An advice-only state gives AdviceOnly, and so
    // does a guide category even when the item is selectable (item 5). When several ids fail, the
    // lowest one is reported: for {3, 9, 1}, it is 1 and not the unknown 9.
    const Case cases[] = {
        {{}, {PK::Empty, {}}},
        {ids({6}), {PK::UnknownItem, ItemId{6}}},
        {ids({0, 3, UINT32_MAX}), {PK::UnknownItem, ItemId{UINT32_MAX}}},
        {ids({0, 1}), {PK::NotSelectable, ItemId{1}}},  // blocked item after a good one
        {ids({1, 3}), {PK::NotSelectable, ItemId{1}}},  // blocked item first
        {ids({4}), {PK::NotSelectable, ItemId{4}}},
        {ids({2}), {PK::AdviceOnly, ItemId{2}}},
        {ids({0, 2, 1}), {PK::NotSelectable, ItemId{1}}},  // the lowest failing id decides
        {ids({5}), {PK::AdviceOnly, ItemId{5}}},
        {ids({3, 9, 1}), {PK::NotSelectable, ItemId{1}}},
    };
    for (const auto& c : cases) {
        const auto plan = CleanPlan::build(r, c.selection);
        // Printing the expected error identifies which case failed.
        ASSERT_FALSE(plan.has_value()) << engine::debug_text(c.expected);
        EXPECT_EQ(plan.error(), c.expected) << engine::debug_text(plan.error());
    }
}

TEST(PlanBuild, AnItemAtTheWrongPositionIsUnknown) {
    auto r = report_of({{CategoryId::NpmCache}, {CategoryId::NpmCache}});
    // The item at index 1 claims id 0. Selecting id 1 then fails as UnknownItem, so build looks an
    // item up by its position and requires the stored id to match.
    r.items[1].id = ItemId{0};
    const auto plan = CleanPlan::build(r, ids({1}));
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error(), (PlanError{PK::UnknownItem, ItemId{1}}));
}

TEST(PlanError, DebugForm) {
    EXPECT_EQ(engine::debug_text(PlanError{PK::Empty, {}}), "Empty");
    EXPECT_EQ(engine::debug_text(PlanError{PK::UnknownItem, ItemId{12}}), "UnknownItem(ItemId(12))");
    EXPECT_EQ(engine::debug_text(PlanError{PK::NotSelectable, ItemId{4}}), "NotSelectable(ItemId(4))");
    EXPECT_EQ(engine::debug_text(PlanError{PK::AdviceOnly, ItemId{0}}), "AdviceOnly(ItemId(0))");
}

// Plans every selectable item. If build fails, the test is marked failed and an empty summary is
// returned.
PlanSummary summary_of(const ScanReport& r) {
    const auto plan = CleanPlan::build(r, r.selectable_ids());
    EXPECT_TRUE(plan.has_value());
    return plan ? plan->summary() : PlanSummary{};
}

TEST(PlanSummary, TotalsPerCategoryInCatalogOrder) {
    const auto r = report_of({
        {CategoryId::XdgCache, ItemState::selectable(), 100, 0, true},
        {CategoryId::UserCaches, ItemState::selectable(), 40, 0, true},
        {CategoryId::XdgCache, ItemState::selectable(), 60, 10, false},
        {CategoryId::UserCaches, ItemState::selectable(), 5, 50, false},  // stuck past its size
    });
    // Trace: UserCaches is 40 + (5 − 50, floored to 0) = 40, and XdgCache is 100 + (60 − 10) =
    // 150. total_bytes is 190. stuck_bytes adds the raw stuck values, 10 + 50 = 60. The two items
    // that were not preselected make not_default_count 2.
    const auto s = summary_of(r);
    ASSERT_EQ(s.per_category.size(), 2u);
    EXPECT_EQ(s.per_category[0], (PlanSummary::CategoryTotal{CategoryId::UserCaches, 2, 40}));
    EXPECT_EQ(s.per_category[1], (PlanSummary::CategoryTotal{CategoryId::XdgCache, 2, 150}));
    EXPECT_EQ(s.total_bytes, 190u);
    EXPECT_EQ(s.stuck_bytes, 60u);
    EXPECT_EQ(s.count, 4u);
    EXPECT_EQ(s.not_default_count, 2u);
    // The general cache directory is off by default; the reverse-DNS-only user caches are not listed
    // even with an item that was not preselected.
    EXPECT_EQ(s.off_by_default, std::vector<CategoryId>{CategoryId::XdgCache});
    EXPECT_FALSE(s.extra_confirm);
}

TEST(PlanSummary, TrashNeedsTheExtraConfirmationAndIsOffByDefault) {
    const auto with_trash = summary_of(report_of({
        {CategoryId::NpmCache, ItemState::selectable(), 1, 0, true},
        {CategoryId::Trash, ItemState::selectable(), 2, 0, false},
        {CategoryId::Trash, ItemState::selectable(), 3, 0, false},
    }));
    // Trash in the plan sets extra_confirm, here with two trash items that were not preselected.
    EXPECT_TRUE(with_trash.extra_confirm);
    EXPECT_EQ(with_trash.off_by_default, std::vector<CategoryId>{CategoryId::Trash});
    EXPECT_EQ(with_trash.not_default_count, 2u);

    const auto npm_only = summary_of(report_of({
        {CategoryId::NpmCache, ItemState::selectable(), 1, 0, true},
        {CategoryId::NpmCache, ItemState::selectable(), 1, 0, false},
    }));
    EXPECT_FALSE(npm_only.extra_confirm);
    EXPECT_TRUE(npm_only.off_by_default.empty());
    EXPECT_EQ(npm_only.per_category, (std::vector<PlanSummary::CategoryTotal>{{CategoryId::NpmCache, 2, 2}}));
}

TEST(PlanSummary, ByteSumsSaturate) {
    const auto s = summary_of(report_of({
        {CategoryId::NpmCache, ItemState::selectable(), UINT64_MAX - 5, 0, true},
        {CategoryId::NpmCache, ItemState::selectable(), 10, 0, true},
        {CategoryId::YarnCache, ItemState::selectable(), UINT64_MAX, UINT64_MAX, true},
        {CategoryId::YarnCache, ItemState::selectable(), UINT64_MAX, UINT64_MAX, true},
    }));
    // NpmCache gives (UINT64_MAX − 5) + 10, which saturates instead of wrapping. Each YarnCache
    // item expects UINT64_MAX − UINT64_MAX = 0, so its category total is 0, while its raw stuck
    // bytes push stuck_bytes to the maximum.
    EXPECT_EQ(s.total_bytes, UINT64_MAX);
    EXPECT_EQ(s.stuck_bytes, UINT64_MAX);
    ASSERT_EQ(s.per_category.size(), 2u);
    EXPECT_EQ(s.per_category[0].expected_bytes, UINT64_MAX);
    EXPECT_EQ(s.per_category[1].expected_bytes, 0u);
}

TEST(PlanSummary, AnEmptyPlanHasNothing) {
    // A default-constructed plan has no entries, so its summary equals a default PlanSummary.
    const CleanPlan plan;
    EXPECT_EQ(plan.summary(), PlanSummary{});
}

}  // namespace
