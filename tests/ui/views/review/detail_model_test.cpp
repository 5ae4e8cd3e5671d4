// The category detail's state line, readable roots and "nothing found" rule.
#include "ui/views/review/detail_model.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace {

using engine::CategoryId;
using engine::CategoryState;
using ui::views::StatusText;
using ui::views::Tone;

TEST(CategoryDetail, StateLine) {
    struct Case {
        std::optional<CategoryState> state;
        bool ok_root;
        std::optional<StatusText> line;
    };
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
        SCOPED_TRACE(n++);
        EXPECT_EQ(ui::views::category_state_line(c.state, c.ok_root), c.line);
    }
}

TEST(CategoryDetail, ReadableRootsAndNothingFound) {
    engine::ScanReport r;
    using RK = engine::RootState::Kind;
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

    EXPECT_TRUE(ui::views::category_shows_nothing_found(0, true));
    EXPECT_FALSE(ui::views::category_shows_nothing_found(0, false)) << "a missing folder is not 'nothing found'";
    EXPECT_FALSE(ui::views::category_shows_nothing_found(2, true));
}

}  // namespace
