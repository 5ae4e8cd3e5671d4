/*
 * Turns a finished clean's report into the done screen's texts, and a failed clean's counters into
 * the aborted screen's lines. done_texts fills each field with dry-run or real wording and decides
 * the snapshot note through snapshot_note_shown. done_notice then joins those fields in page order
 * into one newline-separated text for a screen reader; a dry run gets the fixed title and its
 * explanatory line first. one_a_line drops absent or empty lines, so optional fields leave no
 * blank lines.
 */
#include "ui/views/done_lines.hpp"

#include <initializer_list>

#include "engine/format.hpp"

namespace ui::views {

bool snapshot_note_shown(const engine::CleanReport& report) {
    // Dry runs, a missing volume figure or nothing removed never show the note.
    if (report.dry_run || !report.volume_before || !report.volume_after || report.removed_alloc_bytes == 0) {
        return false;
    }
    using wide = __int128;
    const wide removed = report.removed_alloc_bytes;
    // Done in 128 bits so a negative gain (free space shrank) or the multiply below cannot wrap.
    const wide gain = wide(report.volume_after->available_bytes) - wide(report.volume_before->available_bytes);
    const wide shortfall = removed - gain;
    // The note shows when the gain falls short of four fifths of removed: removed 1000, gain 700
    // gives shortfall 300 and 1500 > 1000, shown; gain 800 gives 1000, not shown.
    return 5 * shortfall > removed;
}

DoneTexts done_texts(const engine::CleanReport& report, const std::optional<engine::VolumeSpace>& known_volume) {
    using engine::format::bytes;
    DoneTexts t;
    const bool dry = report.dry_run;
    t.dry_run_title = dry;
    t.headline = bytes(report.removed_alloc_bytes) + " 확보(예상)";
    // The before/after pair wins; otherwise the last known space; with neither, disk stays empty
    // and the notice skips it.
    if (report.volume_before && report.volume_after) {
        t.disk = "디스크 여유 " + bytes(report.volume_before->available_bytes) + " → " +
                 bytes(report.volume_after->available_bytes) + "(참고)";
    } else if (known_volume) {
        t.disk = "디스크 여유 " + bytes(known_volume->available_bytes) + "(참고)";
    }
    const auto& n = report.counts;
    const auto num = [](std::uint32_t v) { return std::to_string(v); };
    t.counts = dry ? "지워질 것 " + num(n.removed) + " · 일부만 지워질 것 " + num(n.partial) + " · 건너뜀 " +
                         num(n.skipped) + " · 실패 예상 " + num(n.failed)
                   : "지움 " + num(n.removed) + " · 일부만 지움 " + num(n.partial) + " · 건너뜀 " + num(n.skipped) +
                         " · 실패 " + num(n.failed);
    if (report.cancelled) {
        t.cancelled = dry ? "멈춰서 일부만 계산했습니다. 계산하지 않은 항목은 아래 목록에 있습니다."
                          : "멈춰서 일부만 처리했습니다. 처리하지 않은 항목과 일부만 지운 항목은 아래 목록에 있습니다.";
    }
    if (report.shared_unfreed_bytes > 0) {
        const auto b = bytes(report.shared_unfreed_bytes);
        t.shared = dry ? "다른 곳과 함께 쓰는 파일 " + b + "는 지워도 공간이 풀리지 않습니다"
                       : "다른 곳과 함께 쓰는 파일 " + b + "는 지웠지만 공간이 풀리지 않았습니다";
    }
    t.snapshot_note = snapshot_note_shown(report);
    return t;
}

std::string aborted_progress(const app::Phase::Aborted& aborted) {
    return "항목 " + std::to_string(aborted.done_items) + "/" + std::to_string(aborted.total) + "개 처리, 약 " +
           engine::format::bytes(aborted.shown_bytes) + " 확보";
}

std::string aborted_cause(const app::Phase::Aborted& aborted) { return "원인: " + aborted.message; }

namespace {
std::string one_a_line(std::initializer_list<const std::string*> lines) {
    std::string out;
    for (const std::string* line : lines) {
        // Null comes from present() for an absent field; a newline goes only between kept lines.
        if (line == nullptr || line->empty()) continue;
        if (!out.empty()) out += '\n';
        out += *line;
    }
    return out;
}

const std::string* present(const std::optional<std::string>& text) { return text ? &*text : nullptr; }
}  // namespace

DoneNotice done_notice(bool dry_run, const DoneTexts& t) {
    // Empty when the note is off, so one_a_line drops it.
    const std::string snapshot = t.snapshot_note ? std::string(SNAPSHOT_NOTE) : std::string();
    if (dry_run) {
        const std::string line(DRY_RUN_LINE);
        return {std::string(DRY_RUN_TITLE), one_a_line({&line, &t.headline, present(t.disk), &t.counts,
                                                        present(t.cancelled), present(t.shared), &snapshot})};
    }
    return {t.headline,
            one_a_line({present(t.disk), &t.counts, present(t.cancelled), present(t.shared), &snapshot})};
}

std::string aborted_notice_text(const app::Phase::Aborted& aborted) {
    const std::string progress = aborted_progress(aborted);
    const std::string advice(ABORTED_ADVICE);
    // An empty message leaves the cause line out entirely.
    const std::string cause = aborted.message.empty() ? std::string() : aborted_cause(aborted);
    return one_a_line({&progress, &advice, &cause});
}

}  // namespace ui::views
