// The done screen's lines for items that were not removed completely.
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/views/issue_lines.hpp"

namespace {

using engine::CleanReport;
using engine::ItemOutcome;
using engine::ItemStatus;

// Builds an outcome from its display path, status and path errors; other fields keep their
// defaults.
ItemOutcome outcome(std::string path, ItemStatus status, std::vector<engine::PathError> errors = {}) {
    ItemOutcome o;
    o.display_path = std::move(path);
    o.status = std::move(status);
    o.errors = std::move(errors);
    return o;
}

TEST(IssueLines, RemovedItemsAreNeverListedAndOnlyTheFirstErrorIsShown) {
    CleanReport r;
    r.dry_run = false;
    const engine::PathError eacces{"~/Library/Caches/a/x", EACCES, engine::PathOp::Unlink};
    // A Depth error carries errno 0 and still gets its own reason text.
    const engine::PathError deep{"~/Library/Caches/a/y", 0, engine::PathOp::Depth};
    // The removed item has an error yet must not be listed. The partial item lists only its first
    // error, deep, and not eacces.
    r.outcomes = {
        outcome("~/Library/Caches/gone", ItemStatus::removed(), {eacces}),
        outcome("~/Library/Caches/a", ItemStatus::partially_removed(), {deep, eacces}),
        outcome("~/Library/Caches/b", ItemStatus::skipped(engine::SkipReason::Kind::Cancelled)),
        outcome("~/Library/Caches/c", ItemStatus::failed(engine::FailReason::of(engine::FailReason::Kind::Busy))),
    };
    const std::vector<ui::views::IssueLine> want = {
        {"~/Library/Caches/a", "일부만 지움 — ~/Library/Caches/a/y (폴더가 너무 깊어 내려가지 않음)"},
        {"~/Library/Caches/b", "멈춰서 처리하지 않음"},
        {"~/Library/Caches/c", "실패: 다른 프로그램이 쓰는 중"},
    };
    EXPECT_EQ(ui::views::issue_lines(r), want);

    // With dry_run set, the same outcomes switch to the "expected" wording, and a removed item
    // still yields no line.
    r.dry_run = true;
    EXPECT_EQ(ui::views::outcome_line(r, r.outcomes[1])->text,
              "일부만 지워질 것으로 예상 — ~/Library/Caches/a/y (폴더가 너무 깊어 내려가지 않음)");
    EXPECT_EQ(ui::views::outcome_line(r, r.outcomes[3])->text, "실패 예상: 다른 프로그램이 쓰는 중");
    EXPECT_EQ(ui::views::outcome_line(r, r.outcomes[0]), std::nullopt);
}

}  // namespace
