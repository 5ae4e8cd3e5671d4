// The category detail's state line, readable roots and "nothing found" rule.
#include "ui/views/review/detail_model.hpp"

#include <cerrno>

#include <gtest/gtest.h>

#include "app/update_support.hpp"
#include "engine/format.hpp"
#include "ui/text/text.hpp"

namespace {

using engine::CategoryId;
using engine::CategoryState;
using ui::views::StatusText;
using ui::views::Tone;

// Each case pairs a category state, and whether any of its roots was read, with the expected line,
// or none.
TEST(CategoryDetail, StateLine) {
    struct Case {
        std::optional<CategoryState> state;
        bool ok_root;
        std::optional<StatusText> line;
    };
    // Scanned gives no line whatever the roots. Partial's wording depends on ok_root. A missing
    // state reads like NotScanned even with a readable root.
    const Case cases[] = {
        {CategoryState::Scanned, true, std::nullopt},
        {CategoryState::Scanned, false, std::nullopt},
        {CategoryState::Missing, false, StatusText{"이 Mac에는 이 폴더가 없습니다.", Tone::Weak}},
        {CategoryState::NeedsPermission, false,
         StatusText{"권한 필요 — 전체 디스크 접근 권한이 있어야 볼 수 있습니다.", Tone::Danger}},
        {CategoryState::Partial, true, StatusText{"일부만 살폈습니다. 읽지 못한 곳이 있습니다.", Tone::Danger}},
        {CategoryState::Partial, false, StatusText{"살피지 못했습니다. 이 묶음의 폴더를 읽지 못했습니다.", Tone::Danger}},
        {CategoryState::NotScanned, false, StatusText{"살펴보기를 멈춰서 이 묶음은 보지 않았습니다.", Tone::Weak}},
        {std::nullopt, true, StatusText{"살펴보기를 멈춰서 이 묶음은 보지 않았습니다.", Tone::Weak}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The index names the failing case in the output.
        SCOPED_TRACE(n++);
        EXPECT_EQ(ui::views::category_state_line(c.state, c.ok_root), c.line);
    }
}

TEST(CategoryDetail, ReadableRootsAndNothingFound) {
    engine::ScanReport r;
    using RK = engine::RootState::Kind;
    // Entries are category, root index, path and root state. UserLogs has one Missing root and one
    // Denied root and so no readable root. XcodeDerivedData has an Error root, then an ok one, and
    // one ok root is enough.
    r.roots = {
        {CategoryId::UserCaches, 0, "~/Library/Caches", engine::RootState::ok()},
        {CategoryId::UserLogs, 0, "~/Library/Logs", {RK::Missing, 0}},
        {CategoryId::UserLogs, 1, "~/Library/Logs/DiagnosticReports", {RK::Denied, EPERM}},
        {CategoryId::Trash, 0, "~/.Trash", {RK::Denied, EPERM}},
        {CategoryId::XcodeDerivedData, 0, "~/a", {RK::Error, EIO}},
        {CategoryId::XcodeDerivedData, 1, "~/b", engine::RootState::ok()},
    };
    EXPECT_TRUE(ui::views::category_has_ok_root(r, CategoryId::UserCaches));
    EXPECT_FALSE(ui::views::category_has_ok_root(r, CategoryId::UserLogs));
    EXPECT_FALSE(ui::views::category_has_ok_root(r, CategoryId::Trash));
    EXPECT_TRUE(ui::views::category_has_ok_root(r, CategoryId::XcodeDerivedData));
    EXPECT_FALSE(ui::views::category_has_ok_root(r, CategoryId::NpmCache)) << "a category without roots in the report";

    // Judging by the messages, the arguments are the item count, a readable root, and a stop that
    // cut the category short. Only zero items with a readable root and no stop show "nothing
    // found".
    EXPECT_TRUE(ui::views::category_shows_nothing_found(0, true, false));
    EXPECT_FALSE(ui::views::category_shows_nothing_found(0, false, false)) << "a missing folder is not 'nothing found'";
    EXPECT_FALSE(ui::views::category_shows_nothing_found(2, true, false));
    EXPECT_FALSE(ui::views::category_shows_nothing_found(0, true, true)) << "a stop cut the category short";
}

TEST(ItemNote, PartsByStateAndLimits) {
    using engine::ItemState;
    struct Case {
        CategoryId category;
        std::string name;
        ItemState state;
        bool partial;
        std::uint64_t locked, stuck_entries, stuck_bytes, shared;
        std::string text;
        bool warning;
    };
    const auto running = engine::BlockReason::running_app("Safari");
    // The expected blocked text comes from the same block_reason function, so the case follows
    // that function's wording instead of fixing it.
    const std::string blocked_text = ui::text::block_reason(running);
    // By category and name, the same state gives either no note or the unverifiable note. Parts
    // join with " · " in a fixed order: state note, partial, the bytes left behind, then the
    // shared bytes excluded. A locked dir or stuck entries alone give the partial part without a
    // figure. Only the blocked item is a warning.
    const Case cases[] = {
        {CategoryId::XdgCache, "pip", ItemState::selectable(), false, 0, 0, 0, 0, "실행 여부 확인 불가", false},
        {CategoryId::UserCaches, "com.apple.Safari", ItemState::selectable(), false, 0, 0, 0, 0, "", false},
        {CategoryId::UserCaches, "Safari", ItemState::selectable(), false, 0, 0, 0, 0, "실행 여부 확인 불가", false},
        {CategoryId::UserCaches, "com.\xff.app", ItemState::selectable(), false, 0, 0, 0, 0, "실행 여부 확인 불가", false},
        {CategoryId::NpmCache, "_cacache", ItemState::selectable(), false, 0, 0, 0, 0, "", false},
        {CategoryId::GuideGoModCache, "mod", ItemState::advice_only(), false, 0, 0, 0, 0, "안내만", false},
        {CategoryId::UserCaches, "com.apple.Safari", ItemState::blocked(running), false, 0, 0, 0, 0, blocked_text, true},
        {CategoryId::NpmCache, "_cacache", ItemState::selectable(), true, 0, 0, 1'500'000, 2'000,
         "일부만 지워질 수 있음 · 남을 것 " + engine::format::bytes(1'500'000) + " · 공유 " +
             engine::format::bytes(2'000) + " 제외",
         false},
        {CategoryId::NpmCache, "_cacache", ItemState::selectable(), false, 1, 0, 0, 0, "일부만 지워질 수 있음", false},
        {CategoryId::NpmCache, "_cacache", ItemState::selectable(), false, 0, 3, 0, 0, "일부만 지워질 수 있음", false},
        {CategoryId::XdgCache, "x", ItemState::selectable(), false, 0, 0, 0, 10, "실행 여부 확인 불가 · 공유 " +
             engine::format::bytes(10) + " 제외", false},
        {CategoryId::GuideGoModCache, "mod", ItemState::advice_only(), true, 0, 0, 0, 0, "안내만 · 일부만 지워질 수 있음",
         false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n++);
        // The stuck bytes go in through item's last argument. The other limits are set on the
        // returned item before the note is built.
        auto it = apptest::item(0, c.category, c.name, 5'000'000, c.state, false, c.stuck_bytes);
        it.partial = c.partial;
        it.locked_dirs = c.locked;
        it.stuck_entries = c.stuck_entries;
        it.shared_bytes = c.shared;
        // Text and warning flag are compared together as one ItemNote.
        EXPECT_EQ(ui::views::item_note(engine::catalog::spec(c.category), it), (ui::views::ItemNote{c.text, c.warning}));
    }
}

}  // namespace
