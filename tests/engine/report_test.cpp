/*
 * Checks the scan report model, built by hand through the helpers root and add_item. It covers how
 * a category's state is derived from its own roots and items and from a cancelled scan, which
 * items are selectable or chosen by default, and how find matches an id to a position. It also
 * covers the saturating byte arithmetic with volume sizes, the serialised and debug names, and the
 * report id counter. Every test builds a fresh ScanReport, so none depends on another's state.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <gtest/gtest.h>

#include "engine/report.hpp"
#include "support/testutil.hpp"

namespace {

using engine::BlockReason;
using engine::CategoryId;
using engine::CategoryState;
using engine::ItemId;
using engine::ItemIdSet;
using engine::ItemState;
using engine::RootResult;
using engine::RootState;
using engine::ScanItem;
using engine::ScanReport;
using RK = engine::RootState::Kind;
using BK = engine::BlockReason::Kind;

// Display path "~/root<index>"; the index also orders the roots of one category.
RootResult root(CategoryId c, std::uint8_t index, RootState state) {
    return RootResult{c, index, "~/root" + std::to_string(index), state};
}

// Each id is the item's position in r.items, so ids run 0, 1, 2 in order of addition, which is
// what find relies on.
void add_item(ScanReport& r, CategoryId c, ItemState state, bool default_selected = false, bool partial = false) {
    ScanItem item;
    item.id = ItemId{static_cast<std::uint32_t>(r.items.size())};
    item.category = c;
    item.name = "item" + std::to_string(r.items.size());
    item.state = std::move(state);
    item.default_selected = default_selected;
    item.partial = partial;
    r.items.push_back(std::move(item));
}

const RootState OK = RootState::ok();
// Missing carries no errno; Denied carries EACCES.
const RootState MISSING{RK::Missing, 0};
const RootState DENIED{RK::Denied, EACCES};

TEST(CategoryState, FromRootsAndItems) {
    const CategoryId C = CategoryId::NpmCache;
    struct Case {
        const char* what;
        std::vector<RootState> roots;
        std::vector<ItemState> items;
        std::vector<bool> partial;
        CategoryState expected;
    };
    // Cases: no roots gives NotScanned; roots that are all Missing give Missing; Denied without an
    // Ok root gives NeedsPermission, whatever the errno; Denied beside Ok gives Partial.
    const Case cases[] = {
        {"never reached", {}, {}, {}, CategoryState::NotScanned},
        {"only root missing", {MISSING}, {}, {}, CategoryState::Missing},
        {"every root missing", {MISSING, MISSING}, {}, {}, CategoryState::Missing},
        {"one missing one ok", {MISSING, OK}, {ItemState::selectable()}, {false}, CategoryState::Scanned},
        {"ok without items", {OK}, {}, {}, CategoryState::Scanned},
        {"denied and missing", {DENIED, MISSING}, {}, {}, CategoryState::NeedsPermission},
        {"denied only", {DENIED}, {}, {}, CategoryState::NeedsPermission},
        {"denied and ok", {DENIED, OK}, {}, {}, CategoryState::Partial},
        {"denied errno irrelevant", {RootState{RK::Denied, EPERM}, OK}, {}, {}, CategoryState::Partial},
        {"item blocked denied", {OK}, {ItemState::blocked(BlockReason::of(BK::Denied))}, {false},
         CategoryState::Partial},
        {"item blocked other owner", {OK}, {ItemState::blocked(BlockReason::of(BK::OtherOwner))}, {false},
         CategoryState::Scanned},
        {"item blocked running", {OK}, {ItemState::blocked(BlockReason::running_app("x"))}, {false},
         CategoryState::Scanned},
        {"partial item", {OK}, {ItemState::selectable()}, {true}, CategoryState::Partial},
        {"partial advice item", {OK}, {ItemState::advice_only()}, {true}, CategoryState::Partial},
        {"symlink in path", {OK, RootState{RK::SymlinkInPath, 0}}, {}, {}, CategoryState::Partial},
        {"not a directory", {RootState{RK::NotDirectory, 0}}, {}, {}, CategoryState::Partial},
        {"other volume with missing", {RootState{RK::OtherVolume, 0}, MISSING}, {}, {}, CategoryState::Partial},
        {"other owner", {RootState{RK::OtherOwner, 0}}, {}, {}, CategoryState::Partial},
        {"error", {RootState{RK::Error, EIO}, OK}, {}, {}, CategoryState::Partial},
        // No Ok root, one denied beside an odd root: permission comes first.
        {"denied and error", {DENIED, RootState{RK::Error, EIO}}, {}, {}, CategoryState::NeedsPermission},
    };
    // Each case gets a fresh report.
    for (const auto& c : cases) {
        ScanReport r;
        // Another category's roots and items around it must not count.
        r.roots.push_back(root(CategoryId::UserCaches, 0, DENIED));
        // A denied, partial item in another category, which would turn C Partial if it were
        // counted.
        add_item(r, CategoryId::UserCaches, ItemState::blocked(BlockReason::of(BK::Denied)), false, true);
        for (std::size_t i = 0; i < c.roots.size(); ++i) r.roots.push_back(root(C, static_cast<std::uint8_t>(i), c.roots[i]));
        // c.partial is indexed alongside c.items, so both lists must be the same length.
        for (std::size_t i = 0; i < c.items.size(); ++i) add_item(r, C, c.items[i], false, c.partial[i]);
        // A Missing root added after C's roots, so foreign roots sit on both sides.
        r.roots.push_back(root(CategoryId::Trash, 0, MISSING));
        EXPECT_EQ(r.category_state(C), c.expected) << c.what;
    }
}

// In a cancelled scan without stopped_in, a category with roots stays Scanned and every category
// without roots is NotScanned.
TEST(CategoryState, EveryCategoryOfACancelledScanIsNotScannedBeyondTheCut) {
    ScanReport r;
    r.cancelled = true;
    r.roots.push_back(root(CategoryId::UserCaches, 0, OK));
    EXPECT_EQ(r.category_state(CategoryId::UserCaches), CategoryState::Scanned);
    EXPECT_EQ(r.category_state(CategoryId::UserLogs), CategoryState::NotScanned);
    EXPECT_EQ(r.category_state(CategoryId::GuidePnpmStore), CategoryState::NotScanned);
}

// The category a scan was stopped in reads partial although its roots read
// Ok and its kept items are whole; the one before it, finished, stays scanned.
TEST(CategoryState, TheCategoryAScanStoppedInIsPartial) {
    ScanReport r;
    r.cancelled = true;
    r.stopped_in = CategoryId::UserLogs;
    r.roots.push_back(root(CategoryId::UserCaches, 0, OK));
    add_item(r, CategoryId::UserCaches, ItemState::selectable(), true);
    r.roots.push_back(root(CategoryId::UserLogs, 0, OK));
    add_item(r, CategoryId::UserLogs, ItemState::selectable(), true);
    EXPECT_EQ(r.category_state(CategoryId::UserCaches), CategoryState::Scanned);
    // Partial only because the scan stopped in it; its root and its item are whole.
    EXPECT_EQ(r.category_state(CategoryId::UserLogs), CategoryState::Partial);
    EXPECT_EQ(r.category_state(CategoryId::XcodeDerivedData), CategoryState::NotScanned);
    // The kept items stay chosen by default, as in any partly read category.
    EXPECT_EQ(r.default_selection(), (ItemIdSet{ItemId{0}, ItemId{1}}));
}

// Selectable means the item state is Selectable, in any category and whatever its flag; the
// default is the selectable items that also have the flag.
TEST(Selections, DefaultIsTheSelectableItemsWithTheFlag) {
    ScanReport r;
    add_item(r, CategoryId::UserCaches, ItemState::selectable(), true);                              // 0
    add_item(r, CategoryId::UserCaches, ItemState::selectable(), false);                             // 1
    // Blocked and advice-only items are never in either set, even with the flag set.
    add_item(r, CategoryId::UserCaches, ItemState::blocked(BlockReason::running_app("a")), true);    // 2 (flag ignored)
    add_item(r, CategoryId::GuideGoModCache, ItemState::advice_only(), true);                        // 3 (flag ignored)
    add_item(r, CategoryId::NpmCache, ItemState::blocked(BlockReason::of(BK::Symlink)), false);      // 4
    add_item(r, CategoryId::Trash, ItemState::selectable(), false);                                  // 5
    add_item(r, CategoryId::XdgCache, ItemState::selectable(), true);                                // 6

    EXPECT_EQ(r.selectable_ids(), (ItemIdSet{ItemId{0}, ItemId{1}, ItemId{5}, ItemId{6}}));
    EXPECT_EQ(r.default_selection(), (ItemIdSet{ItemId{0}, ItemId{6}}));
    const auto all = r.selectable_ids();
    // Every default choice must also be selectable.
    for (const ItemId id : r.default_selection()) EXPECT_TRUE(all.contains(id));

    // An empty report gives empty sets.
    const ScanReport empty;
    EXPECT_TRUE(empty.selectable_ids().empty());
    EXPECT_TRUE(empty.default_selection().empty());
}

// find looks at the position the id names and accepts the item only if its id matches.
TEST(Selections, FindChecksPositionAndId) {
    ScanReport r;
    add_item(r, CategoryId::UserCaches, ItemState::selectable());
    add_item(r, CategoryId::UserCaches, ItemState::selectable());
    ASSERT_NE(r.find(ItemId{1}), nullptr);
    EXPECT_EQ(r.find(ItemId{1})->name, "item1");
    EXPECT_EQ(r.find(ItemId{2}), nullptr);
    // UINT32_MAX lies far past the two items.
    EXPECT_EQ(r.find(ItemId{UINT32_MAX}), nullptr);
    r.items[0].id = ItemId{7};  // an item at the wrong position is not found by either id
    // Position 0 now holds id 7, and position 7 does not exist, so neither lookup succeeds.
    EXPECT_EQ(r.find(ItemId{0}), nullptr);
    EXPECT_EQ(r.find(ItemId{7}), nullptr);
}

// expected_bytes is alloc_bytes minus stuck_alloc_bytes, floored at zero: 10,000 minus 4,096 gives
// 5,904, and 10,001 stuck gives 0 instead of wrapping.
TEST(ScanItemBytes, ExpectedBytesNeverGoBelowZero) {
    ScanItem item;
    item.alloc_bytes = 10'000;
    item.stuck_alloc_bytes = 4'096;
    EXPECT_EQ(item.expected_bytes(), 5'904u);
    item.stuck_alloc_bytes = 10'001;
    EXPECT_EQ(item.expected_bytes(), 0u);
    item.stuck_alloc_bytes = 10'000;
    EXPECT_EQ(item.expected_bytes(), 0u);
}

// A default item has a zeroed Other identity and no modification time; a default report has no
// volume and is not cancelled.
TEST(ScanRecords, Defaults) {
    const ScanItem item;
    EXPECT_EQ(item.ident, (engine::FileIdent{0, 0, engine::FileKind::Other}));
    EXPECT_FALSE(item.modified_unix.has_value());
    const ScanReport r;
    EXPECT_FALSE(r.volume.has_value());
    EXPECT_FALSE(r.cancelled);
}

// Serialised names are snake_case forms of the variants.
TEST(SerialisedNames, EveryVariant) {
    using FK = engine::FileKind;
    EXPECT_EQ(engine::file_kind_name(FK::File), "file");
    EXPECT_EQ(engine::file_kind_name(FK::Dir), "dir");
    EXPECT_EQ(engine::file_kind_name(FK::Symlink), "symlink");
    EXPECT_EQ(engine::file_kind_name(FK::Other), "other");
    const std::pair<RK, const char*> roots[] = {
        {RK::Ok, "ok"},
        {RK::Missing, "missing"},
        {RK::Denied, "denied"},
        {RK::SymlinkInPath, "symlink_in_path"},
        {RK::NotDirectory, "not_directory"},
        {RK::OtherVolume, "other_volume"},
        {RK::OtherOwner, "other_owner"},
        {RK::Error, "error"},
    };
    for (const auto& [k, name] : roots) EXPECT_EQ(engine::root_state_name(k), name);
    EXPECT_EQ(engine::home_kind_name(engine::HomeKind::Live), "live");
    EXPECT_EQ(engine::home_kind_name(engine::HomeKind::Fixture), "fixture");

    EXPECT_EQ(engine::fda_status_name(engine::FdaStatus::Granted), "granted");
    EXPECT_EQ(engine::fda_status_name(engine::FdaStatus::Missing), "missing");
    EXPECT_EQ(engine::fda_status_name(engine::FdaStatus::Unknown), "unknown");

    const std::pair<BK, const char*> blocks[] = {
        {BK::RunningApp, "running_app"}, {BK::GuardUnknown, "guard_unknown"}, {BK::Symlink, "symlink"},
        {BK::NotRegular, "not_regular"}, {BK::OtherOwner, "other_owner"},     {BK::OtherVolume, "other_volume"},
        {BK::Dataless, "dataless"},      {BK::Denied, "denied"},
    };
    for (const auto& [k, name] : blocks) EXPECT_EQ(engine::block_reason_name(k), name);

    EXPECT_EQ(engine::item_state_name(ItemState::Kind::Selectable), "selectable");
    EXPECT_EQ(engine::item_state_name(ItemState::Kind::Blocked), "blocked");
    EXPECT_EQ(engine::item_state_name(ItemState::Kind::AdviceOnly), "advice_only");

    const std::pair<CategoryState, const char*> states[] = {
        {CategoryState::Scanned, "scanned"},   {CategoryState::Missing, "missing"},
        {CategoryState::NeedsPermission, "needs_permission"}, {CategoryState::Partial, "partial"},
        {CategoryState::NotScanned, "not_scanned"},
    };
    for (const auto& [s, name] : states) EXPECT_EQ(engine::category_state_name(s), name);
}

// Blocked states wrap their reason in parentheses, and a running app's name is quoted.
TEST(DebugForm, ItemStatesAndIds) {
    EXPECT_EQ(engine::debug_text(ItemId{4}), "ItemId(4)");
    EXPECT_EQ(engine::debug_text(ItemState::selectable()), "Selectable");
    EXPECT_EQ(engine::debug_text(ItemState::advice_only()), "AdviceOnly");
    EXPECT_EQ(engine::debug_text(ItemState::blocked(BlockReason::of(BK::Denied))), "Blocked(Denied)");
    EXPECT_EQ(engine::debug_text(ItemState::blocked(BlockReason::of(BK::GuardUnknown))), "Blocked(GuardUnknown)");
    EXPECT_EQ(engine::debug_text(ItemState::blocked(BlockReason::running_app("Xcode"))),
              "Blocked(RunningApp(\"Xcode\"))");
}

TEST(DebugForm, QuotesAndEscapes) {
    EXPECT_EQ(engine::debug_quote(""), "\"\"");
    EXPECT_EQ(engine::debug_quote("home/a b"), "\"home/a b\"");
    EXPECT_EQ(engine::debug_quote("say \"hi\"\\"), "\"say \\\"hi\\\"\\\\\"");
    EXPECT_EQ(engine::debug_quote("a\nb\tc\rd"), "\"a\\nb\\tc\\rd\"");
    EXPECT_EQ(engine::debug_quote(std::string_view("\0\x1b\x7f", 3)), "\"\\0\\u{1b}\\u{7f}\"");
    EXPECT_EQ(engine::debug_quote("캐시"), "\"캐시\"");
}

// Two calls in a row must give consecutive ids starting no lower than 1.
TEST(ReportId, CounterAdvancesByOne) {
    const auto a = engine::report::next_report_id();
    const auto b = engine::report::next_report_id();
    EXPECT_GE(a, 1u);
    EXPECT_EQ(b, a + 1);
}

// Both functions clamp at UINT64_MAX: 2^32 times 2^31 is 2^63 and still fits, while 2^32 times
// 2^32 is 2^64 and clamps.
TEST(Saturation, AddAndMultiply) {
    using engine::report::sat_add;
    using engine::report::sat_mul;
    EXPECT_EQ(sat_add(1, 2), 3u);
    EXPECT_EQ(sat_add(UINT64_MAX - 1, 1), UINT64_MAX);
    EXPECT_EQ(sat_add(UINT64_MAX - 1, 2), UINT64_MAX);
    EXPECT_EQ(sat_add(UINT64_MAX, UINT64_MAX), UINT64_MAX);
    EXPECT_EQ(sat_mul(0, UINT64_MAX), 0u);
    EXPECT_EQ(sat_mul(UINT64_MAX, 0), 0u);
    EXPECT_EQ(sat_mul(1ULL << 32, 1ULL << 31), 1ULL << 63);
    EXPECT_EQ(sat_mul(1ULL << 32, 1ULL << 32), UINT64_MAX);
}

TEST(Volume, FromBlocksSaturates) {
    // Total and available blocks are each multiplied by the block size: 1000 × 4096 = 4,096,000
    // and 250 × 4096 = 1,024,000.
    EXPECT_EQ(engine::VolumeSpace::from_blocks(1000, 250, 4096), (engine::VolumeSpace{4'096'000, 1'024'000}));
    // (UINT64_MAX / 2) × 4 overflows and clamps, while 3 × 4 = 12 is exact.
    EXPECT_EQ(engine::VolumeSpace::from_blocks(UINT64_MAX / 2, 3, 4), (engine::VolumeSpace{UINT64_MAX, 12}));
}

TEST(Volume, OfAnOpenDirectoryAndOfABadDescriptor) {
    testutil::TempDir dir;
    const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The result is a value, so the descriptor can be closed before it is checked.
    const auto v = engine::report::volume_of(fd);
    ::close(fd);
    ASSERT_TRUE(v.has_value());
    EXPECT_GT(v->total_bytes, 0u);
    EXPECT_LE(v->available_bytes, v->total_bytes);
    // A bad descriptor gives no volume rather than a zero one.
    EXPECT_FALSE(engine::report::volume_of(-1).has_value());
}

}  // namespace
