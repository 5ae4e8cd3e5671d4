// The done screen's figures, the free-space note and the aborted screen's
// progress line.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/views/done_lines.hpp"

namespace {

using engine::CleanReport;
using engine::VolumeSpace;

// Tests the done screen's text builders with CleanReports made by real_clean. It covers when the
// snapshot note shows, the texts for a real clean and for a dry run, the aborted progress line,
// and how done_notice stacks these into a heading and lines. GB is a decimal gigabyte, so expected
// sizes read as round figures.
constexpr std::uint64_t GB = 1'000'000'000;

// A missing before or after figure leaves that VolumeSpace unset. Otherwise the first field is
// UINT64_MAX and the second is the free figure given.
CleanReport real_clean(std::uint64_t removed, std::optional<std::uint64_t> before, std::optional<std::uint64_t> after) {
    CleanReport r;
    r.dry_run = false;
    r.removed_alloc_bytes = removed;
    if (before) r.volume_before = VolumeSpace{UINT64_MAX, *before};
    if (after) r.volume_after = VolumeSpace{UINT64_MAX, *after};
    return r;
}

TEST(SnapshotNote, ShownWhenTheFreeSpaceGrewByLessThanFourFifthsOfTheRemovedBytes) {
    struct Case {
        const char* name;
        CleanReport report;
        bool shown;
    };
    // With 1 GB removed, the bar is 0.8 GB of growth. 0.5 GB falls short and shows the note;
    // exactly 0.8 GB does not; one byte less does. A shrink shows it, while nothing removed, a
    // missing figure or a dry run never does. The cases at the ends of the uint64 range pin the
    // answer where the sums come near overflow.
    auto dry = real_clean(GB, 10 * GB, 10 * GB);
    dry.dry_run = true;
    const std::vector<Case> cases = {
        {"half a gigabyte short", real_clean(GB, 10 * GB, 10 * GB + GB / 2), true},
        {"a tenth short", real_clean(GB, 10 * GB, 10 * GB + 9 * GB / 10), false},
        {"exactly four fifths", real_clean(GB, 10 * GB, 10 * GB + 8 * GB / 10), false},
        {"just under four fifths", real_clean(GB, 10 * GB, 10 * GB + 8 * GB / 10 - 1), true},
        {"the free space shrank", real_clean(GB, 10 * GB, 9 * GB), true},
        {"shrank from the top of the range to nothing", real_clean(1, UINT64_MAX, 0), true},
        {"grew from nothing to the top of the range", real_clean(UINT64_MAX, 0, UINT64_MAX), false},
        {"everything removed, nothing gained", real_clean(UINT64_MAX, 5, 5), true},
        {"nothing removed", real_clean(0, 10 * GB, 9 * GB), false},
        {"no figure after", real_clean(GB, 10 * GB, std::nullopt), false},
        {"no figure before", real_clean(GB, std::nullopt, 10 * GB), false},
        {"a dry run never", dry, false},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::views::snapshot_note_shown(c.report), c.shown) << c.name;
}

TEST(DoneTexts, RealCleanAndDryRunWording) {
    CleanReport r = real_clean(1'500'000, 10 * GB, 10 * GB + 1'500'000);
    r.counts = {3, 1, 2, 4};
    r.cancelled = true;
    r.shared_unfreed_bytes = 2000;
    // Both volume figures are in the report, so the 1 and 2 passed here are not shown. A 1.5 MB
    // growth leaves both sides at 10.0 GB, and growth equal to the removed bytes keeps the note
    // off. The counts fill removed, partly removed, skipped and failed, in that order.
    auto t = ui::views::done_texts(r, VolumeSpace{1, 2});
    EXPECT_FALSE(t.dry_run_title);
    EXPECT_EQ(t.headline, "1.5 MB 확보(예상)");
    EXPECT_EQ(t.disk, "디스크 여유 10.0 GB → 10.0 GB(참고)");
    EXPECT_EQ(t.counts, "지움 3 · 일부만 지움 1 · 건너뜀 2 · 실패 4");
    EXPECT_EQ(t.cancelled, "멈춰서 일부만 처리했습니다. 처리하지 않은 항목과 일부만 지운 항목은 아래 목록에 있습니다.");
    EXPECT_EQ(t.shared, "다른 곳과 함께 쓰는 파일 2.0 KB는 지웠지만 공간이 풀리지 않았습니다");
    EXPECT_FALSE(t.snapshot_note);

    r.dry_run = true;
    r.volume_after.reset();
    t = ui::views::done_texts(r, VolumeSpace{100, 4'200'000});
    EXPECT_TRUE(t.dry_run_title);
    EXPECT_EQ(t.disk, "디스크 여유 4.2 MB(참고)") << "falls back to the last known volume";
    EXPECT_EQ(t.counts, "지워질 것 3 · 일부만 지워질 것 1 · 건너뜀 2 · 실패 예상 4");
    EXPECT_EQ(t.cancelled, "멈춰서 일부만 계산했습니다. 계산하지 않은 항목은 아래 목록에 있습니다.");
    EXPECT_EQ(t.shared, "다른 곳과 함께 쓰는 파일 2.0 KB는 지워도 공간이 풀리지 않습니다");

    r.cancelled = false;
    r.shared_unfreed_bytes = 0;
    // With no last known volume and no after figure the disk line goes, even though volume_before
    // is still set.
    t = ui::views::done_texts(r, std::nullopt);
    EXPECT_EQ(t.disk, std::nullopt);
    EXPECT_EQ(t.cancelled, std::nullopt);
    EXPECT_EQ(t.shared, std::nullopt);
}

TEST(AbortedProgress, ShowsTheBytesShownAsDoneIncludingTheCurrentItem) {
    app::Phase::Aborted a;
    a.done_items = 2;
    a.total = 5;
    a.done_bytes = 1000;
    a.shown_bytes = 2500;
    // shown_bytes, 2500, is reported as 2.5 KB rather than done_bytes, 1000.
    EXPECT_EQ(ui::views::aborted_progress(a), "항목 2/5개 처리, 약 2.5 KB 확보");
}

TEST(DoneNotice, TheHeadingThenTheLinesShownBelowItOneALine) {
    ui::views::DoneTexts t;
    t.headline = "1.0 MB 확보(예상)";
    t.counts = "지움 1 · 일부만 지움 0 · 건너뜀 0 · 실패 0";
    const auto plain = ui::views::done_notice(false, t);
    EXPECT_EQ(plain.name, t.headline);
    EXPECT_EQ(plain.text, t.counts);
    t.disk = "디스크 여유 1.0 GB(참고)";
    t.cancelled = "멈춰서 일부만 처리했습니다.";
    t.shared = "다른 곳과 함께 쓰는 파일";
    t.snapshot_note = true;
    // Lines are joined by newlines in the order disk, counts, cancelled, shared, note; each
    // optional line appears only when it is set.
    const auto full = ui::views::done_notice(false, t);
    EXPECT_EQ(full.text, *t.disk + "\n" + t.counts + "\n" + *t.cancelled + "\n" + *t.shared + "\n" +
                             std::string(ui::views::SNAPSHOT_NOTE));
    // A dry run is headed by its own title; the size is a line of it.
    const auto dry = ui::views::done_notice(true, t);
    EXPECT_EQ(dry.name, ui::views::DRY_RUN_TITLE);
    EXPECT_EQ(dry.text, std::string(ui::views::DRY_RUN_LINE) + "\n" + t.headline + "\n" + full.text);
}

}  // namespace
