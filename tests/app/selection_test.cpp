// Entering review, the selection rules and the selected bytes, and the
// plan's refusals.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/state.hpp"
#include "app/update.hpp"
#include "app/update_support.hpp"

namespace {

using namespace apptest;
using app::AppState;
using app::Msg;
using app::Phase;
using engine::FdaStatus;
using engine::ItemIdSet;

// Wraps each integer in ItemId and inserts it, so expected selections can be written as ids({0,
// 3}) and compared with EXPECT_EQ against the phase's ItemIdSet.
ItemIdSet ids(std::initializer_list<std::uint32_t> list) {
    ItemIdSet out;
    for (auto i : list) out.insert(ItemId{i});
    return out;
}

// Returns the Review payload or throws. A test that unexpectedly left review then fails with "not
// in review" instead of dereferencing null. The reference stays valid only while s keeps the
// Review phase.
const Phase::Review& review_of(const AppState& s) {
    const auto* r = s.phase.as<Phase::Review>();
    if (!r) throw std::runtime_error("not in review");
    return *r;
}

// small_report marks items 0 and 3 as default and selectable, so they form the starting selection.
// The tab is UserCaches, the first category that has items.
TEST(Review, EntersWithTheDefaultSelection) {
    auto s = in_review();
    const auto& r = review_of(s);
    EXPECT_EQ(r.selection, ids({0, 3}));
    // Item 0 counts its full 4096; item 3 counts 10000 allocated minus 2000 stuck, which is 8000.
    EXPECT_EQ(r.selected_bytes, 4096u + 8000u) << "stuck bytes do not count";
    EXPECT_EQ(r.tab, CategoryId::UserCaches);
    EXPECT_EQ(r.report->id, 7u);
    EXPECT_FALSE(s.notice);
    EXPECT_EQ(s.fda, FdaStatus::Missing);
    // Access and volume are taken from the report: Missing and {1'000'000, 400'000}.
    EXPECT_EQ(s.volume, (engine::VolumeSpace{1'000'000, 400'000}));
}

// Each case starts from Granted access, a {5, 5} volume and an "old" notice, then checks what the
// ScanDone report replaces and what it keeps.
TEST(Review, TabAccessAndVolumeFromTheReport) {
    struct Case {
        const char* name;
        std::vector<engine::ScanItem> items;
        FdaStatus fda;
        bool volume;
        bool cancelled;
        CategoryId tab;
        FdaStatus fda_after;
        std::string notice;
    };
    const auto npm = item(0, CategoryId::NpmCache, "_cacache", 10, engine::ItemState::selectable(), true);
    const auto trash = item(1, CategoryId::Trash, "x", 10, engine::ItemState::selectable(), false);
    const std::vector<Case> cases = {
        {"the first category with items", {npm, trash}, FdaStatus::Granted, true, false, CategoryId::NpmCache,
         FdaStatus::Granted, "(none)"},
        {"no items: the first category", {}, FdaStatus::Missing, true, false, CategoryId::UserCaches,
         FdaStatus::Missing, "(none)"},
        {"an unknown access state keeps the known one", {trash}, FdaStatus::Unknown, false, false, CategoryId::Trash,
         FdaStatus::Granted, "(none)"},
        {"a cancelled scan says so", {npm}, FdaStatus::Granted, true, true, CategoryId::NpmCache, FdaStatus::Granted,
         std::string(app::NOTICE_SCAN_CANCELLED)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = fresh();
        // Values the report may override, so each outcome shows whether ScanDone took the report's
        // value or kept this one.
        s.fda = FdaStatus::Granted;
        s.volume = engine::VolumeSpace{5, 5};
        s.notice = "old";
        send(s, Msg::StartScan{});
        // Set again after StartScan, because starting a scan clears the notice; a "(none)" result
        // then shows that ScanDone itself cleared it.
        s.notice = "old";
        auto report = small_report();
        report.items = c.items;
        report.fda = c.fda;
        // With no volume in the report, the earlier {5, 5} is expected to stay; a report without a
        // volume does not erase the known one.
        if (!c.volume) report.volume.reset();
        report.cancelled = c.cancelled;
        EXPECT_EQ(send(s, Msg::ScanDone{1, report}), "[]");
        EXPECT_EQ(review_of(s).tab, c.tab);
        EXPECT_EQ(s.fda, c.fda_after);
        // report.volume is compared as an optional, so the volume=true cases expect exactly the
        // report's {1'000'000, 400'000}.
        EXPECT_EQ(s.volume, c.volume ? report.volume : std::optional(engine::VolumeSpace{5, 5}));
        EXPECT_EQ(notice_of(s), c.notice);
    }
}

// Every case starts from the default {0, 3}. The notice is cleared only when the selection
// actually changes; refused or no-op messages leave "kept". Selecting UserCaches adds only item 1,
// because item 2 is blocked.
TEST(Review, SelectionRules) {
    struct Case {
        const char* name;
        std::vector<Msg> msgs;
        ItemIdSet selection;
        std::uint64_t bytes;
        bool notice_cleared;
    };
    const std::vector<Case> cases = {
        {"select an item", {Msg::SetItemSelected{true, ItemId{1}}}, ids({0, 1, 3}), 4096 + 8192 + 8000, true},
        {"deselect an item", {Msg::SetItemSelected{false, ItemId{0}}}, ids({3}), 8000, true},
        {"selecting a selected item changes nothing", {Msg::SetItemSelected{true, ItemId{0}}}, ids({0, 3}),
         4096 + 8000, false},
        {"a blocked item cannot be selected", {Msg::SetItemSelected{true, ItemId{2}}}, ids({0, 3}), 4096 + 8000,
         false},
        {"an advice-only item cannot be selected", {Msg::SetItemSelected{true, ItemId{5}}}, ids({0, 3}), 4096 + 8000,
         false},
        {"an id beyond the report", {Msg::SetItemSelected{true, ItemId{6}}}, ids({0, 3}), 4096 + 8000, false},
        {"a category selects its selectable items", {Msg::SetCategorySelected{CategoryId::UserCaches, true}},
         ids({0, 1, 3}), 4096 + 8192 + 8000, true},
        {"a category deselects", {Msg::SetCategorySelected{CategoryId::UserCaches, false}}, ids({3}), 8000, true},
        {"a category of advice only changes nothing", {Msg::SetCategorySelected{CategoryId::GuideGoModCache, true}},
         ids({0, 3}), 4096 + 8000, false},
        {"a category without items changes nothing", {Msg::SetCategorySelected{CategoryId::ChromeCache, true}},
         ids({0, 3}), 4096 + 8000, false},
        {"the trash item", {Msg::SetCategorySelected{CategoryId::Trash, true}}, ids({0, 3, 4}), 4096 + 8000 + 500,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = in_review();
        // A non-empty notice makes a no-op detectable: it survives only if the message changed
        // nothing.
        s.notice = "kept";
        EXPECT_EQ(send(s, c.msgs), "[]");
        EXPECT_EQ(review_of(s).selection, c.selection);
        EXPECT_EQ(review_of(s).selected_bytes, c.bytes);
        EXPECT_EQ(notice_of(s), c.notice_cleared ? "(none)" : "kept");
    }
}

// Outside Review, selection and tab messages must leave the whole AppState equal, field for field,
// and emit no effects.
TEST(Review, SelectionOnlyInReviewAndTabs) {
    auto s = fresh();
    const AppState idle = s;
    EXPECT_EQ(send(s, {Msg::SetItemSelected{true, ItemId{0}}, Msg::SelectTab{CategoryId::Trash},
                       Msg::SetCategorySelected{CategoryId::Trash, true}}),
              "[]");
    EXPECT_EQ(s, idle);

    s = in_review();
    send(s, Msg::SelectTab{CategoryId::GuidePnpmStore});
    // GuidePnpmStore has no items in small_report, yet the tab can still switch to it.
    EXPECT_EQ(review_of(s).tab, CategoryId::GuidePnpmStore) << "any category may be shown";

    // In Confirming, the review is held inside the confirmation phase; these messages must not
    // reach it.
    auto c = in_confirming({3});
    const AppState confirming = c;
    send(c, {Msg::SetItemSelected{true, ItemId{0}}, Msg::SelectTab{CategoryId::Trash}});
    EXPECT_EQ(c, confirming);
}

// With every UserCaches item blocked and none default, the starting selection is just {3}.
// Selecting and deselecting the category must both leave the state, including the notice,
// untouched.
TEST(Review, ACategoryOfBlockedItemsChangesNothing) {
    auto report = small_report();
    for (auto& it : report.items) {
        if (it.category == CategoryId::UserCaches) {
            it.state = engine::ItemState::blocked(engine::BlockReason::of(engine::BlockReason::Kind::Denied));
            it.default_selected = false;
        }
    }
    auto s = in_review(report);
    s.notice = "kept";
    const AppState before = s;
    for (const bool selected : {true, false}) {
        EXPECT_EQ(send(s, Msg::SetCategorySelected{CategoryId::UserCaches, selected}), "[]");
        EXPECT_EQ(s, before);
    }
}

TEST(Review, SelectedBytesSaturateAndIgnoreStuckAboveAllocated) {
    auto report = small_report();
    // Stuck bytes larger than allocated bytes make each item count 0 instead of wrapping below
    // zero, even after UserCaches is selected.
    for (auto& it : report.items) it.stuck_alloc_bytes = it.alloc_bytes + 1;
    auto s = in_review(report);
    EXPECT_EQ(review_of(s).selected_bytes, 0u);
    send(s, Msg::SetCategorySelected{CategoryId::UserCaches, true});
    EXPECT_EQ(review_of(s).selected_bytes, 0u);

    report = small_report();
    // Item 0 near the maximum plus item 3's full 10000 (stuck now 0) would overflow, so the sum is
    // expected to clamp at UINT64_MAX.
    report.items[0].alloc_bytes = UINT64_MAX - 10;
    report.items[3].stuck_alloc_bytes = 0;
    s = in_review(report);
    EXPECT_EQ(review_of(s).selected_bytes, UINT64_MAX);

    // Only ids that name their own item count.
    report = small_report();
    EXPECT_EQ(app::selected_bytes(report, ids({0, 40})), 4096u);
    // The item at index 0 now carries id 9, so id 0 matches nothing; the lookup does not fall back
    // to position.
    report.items[0].id = ItemId{9};
    EXPECT_EQ(app::selected_bytes(report, ids({0})), 0u);
}

// An empty selection gets its own notice. Blocked, advice-only or unknown ids all get the generic
// plan failure. The review itself must come back unchanged.
TEST(Review, PlanRefusals) {
    struct Case {
        const char* name;
        ItemIdSet selection;
        std::string notice;
    };
    const std::vector<Case> cases = {
        {"nothing selected", {}, std::string(app::NOTICE_EMPTY_SELECTION)},
        {"a blocked item in the selection", ids({0, 2}), std::string(app::NOTICE_PLAN_FAILED)},
        {"an advice-only item in the selection", ids({5}), std::string(app::NOTICE_PLAN_FAILED)},
        {"an unknown item in the selection", ids({3, 77}), std::string(app::NOTICE_PLAN_FAILED)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = in_review();
        // Writes the selection straight into the phase, bypassing the SetItemSelected rules that
        // would refuse ids 2, 5 and 77.
        s.phase.as<Phase::Review>()->selection = c.selection;  // the views cannot make most of these
        const Phase::Review before = review_of(s);
        EXPECT_EQ(send(s, Msg::PrepareClean{}), "[]");
        EXPECT_EQ(review_of(s), before);
        EXPECT_EQ(notice_of(s), c.notice);
    }

    // The next change of the selection clears the notice again.
    auto s = in_review();
    // Deselects 0 and 3 one by one, leaving an empty selection for the refusal.
    select_only(s, {});
    send(s, Msg::PrepareClean{});
    EXPECT_EQ(notice_of(s), std::string(app::NOTICE_EMPTY_SELECTION));
    // Adding item 3 is a real change, so it clears the refusal notice.
    send(s, Msg::SetItemSelected{true, ItemId{3}});
    EXPECT_FALSE(s.notice);
}

// category_item_ids lists every item of a category in report order, including blocked item 2 and
// advice-only item 5. A category with no items yields an empty vector.
TEST(Review, CategoryItemIdsInReportOrderWhateverTheirState) {
    const auto report = small_report();
    const auto uc = app::category_item_ids(report, CategoryId::UserCaches);
    EXPECT_EQ(uc, (std::vector<ItemId>{ItemId{0}, ItemId{1}, ItemId{2}}));
    EXPECT_EQ(app::category_item_ids(report, CategoryId::GuideGoModCache), (std::vector<ItemId>{ItemId{5}}));
    EXPECT_TRUE(app::category_item_ids(report, CategoryId::XdgCache).empty());
}

}  // namespace
