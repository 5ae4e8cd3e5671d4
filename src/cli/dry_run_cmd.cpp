/*
 * Runs the command-line dry run from start to finish. It resolves an authority that may only
 * predict, scans the home with a cancel flag that never fires, and plans either every selectable
 * item or the default selection. The deleter then predicts each outcome. A plan that is empty only
 * because nothing was chosen is not an error: its report is built here and the deleter never runs.
 * The report goes out either as streamed JSON or as the Korean text of render_dry_run, and the
 * exit code follows the outcomes and the cancelled flag.
 */
#include "cli/dry_run_cmd.hpp"

#include <atomic>
#include <cstdio>
#include <string_view>

#include "cli/json.hpp"
#include "cli/output.hpp"
#include "cli/scan_cmd.hpp"
#include "engine/deleter.hpp"
#include "engine/format.hpp"
#include "engine/plan.hpp"
#include "engine/scan.hpp"

namespace cli {

namespace {

// The report of a plan with nothing in it; the deleter does not run.
engine::CleanReport empty_plan_report(const engine::ScanReport& scan) {
    // volume_after stays empty and elapsed_ms stays zero because nothing was executed; the volume
    // seen by the scan stands as the only measurement.
    engine::CleanReport r;
    r.scan_id = scan.id;
    r.dry_run = true;
    r.cancelled = false;
    r.volume_before = scan.volume;
    r.volume_after = std::nullopt;
    r.elapsed_ms = 0;
    return r;
}

// Right-aligns by padding on the left. Sizes are counted in bytes, not display columns: a 6-byte
// text in width 9 gets 3 spaces, and a text of 9 bytes or more is appended unpadded, pushing the
// rest of the line right.
void append_right(std::string& out, const std::string& text, std::size_t width) {
    if (text.size() < width) out.append(width - text.size(), ' ');
    out += text;
}

// Matches the outcome line's prefix: 2 spaces, the 9-wide size column, then 2 spaces, so 2 + 9 + 2
// = 13. Error lines therefore start under the outcome's path.
constexpr std::string_view ERROR_INDENT = "             ";  // 13 spaces

}  // namespace

std::string render_dry_run(const engine::ScanReport& scan, const engine::CleanReport& report) {
    std::string out;
    out += "Vorlix 모의 정리 — 아무것도 지우지 않습니다. ";
    out += scan.home_kind == engine::HomeKind::Live ? "실제 홈" : "시험용 홈";
    out += ": ";
    out += scan.home_display;
    out += "\n";

    // The totals below are still printed; with no outcomes they come from the default-initialised
    // report.
    if (report.outcomes.empty()) {
        out += "선택된 항목이 없습니다.\n";
    }
    for (const auto& o : report.outcomes) {
        out += "  ";
        append_right(out, engine::format::bytes(o.removed_alloc_bytes), 9);
        out += "  ";
        out += o.display_path;
        out += "  — ";
        // The status text reuses its JSON form, so the text and JSON reports name statuses the
        // same way.
        out += value_text(to_json(o.status));
        out += "\n";
        for (const auto& e : o.errors) {
            out += ERROR_INDENT;
            out += engine::path_op_name(e.op);
            out += ' ';
            out += e.display_path;
            out += ": errno ";
            out += std::to_string(e.err);
            out += "\n";
        }
        if (o.more_errors > 0) {
            out += ERROR_INDENT;
            out += "그 밖의 오류 ";
            out += std::to_string(o.more_errors);
            out += "건\n";
        }
    }

    out += "\n예상 확보 ";
    out += engine::format::bytes(report.removed_alloc_bytes);
    out += " (파일·폴더 ";
    out += std::to_string(report.removed_entries);
    out += "개). 지워도 다른 하드링크가 남아 풀리지 않는 크기 ";
    out += engine::format::bytes(report.shared_unfreed_bytes);
    out += "\n";
    out += "예상 결과: 지워짐 " + std::to_string(report.counts.removed) + ", 일부 " +
           std::to_string(report.counts.partial) + ", 건너뜀 " + std::to_string(report.counts.skipped) + ", 실패 " +
           std::to_string(report.counts.failed) + "\n";
    out += "복제 블록·스냅샷·열려 있는 파일은 세지 못합니다. 실제 확보량은 더 작을 수 있습니다.\n";
    if (report.cancelled) out += "모의 정리가 중간에 멈췄습니다.\n";
    return out;
}

int run_dry_run(const engine::Home& home, const engine::RunningApps& running_apps, SelectionChoice selection,
                bool json) {
    // The command line may only ever predict, and VORLIX_DRY_RUN changes
    // nothing about that: its request is always a plain dry run.
    const auto authority = engine::Authority::resolve(home, engine::Origin::Cli, /*dry_run_requested=*/true);
    // Exits before scanning when no authority could be resolved or the resolved one would delete,
    // so this command can never run a deleting plan.
    if (!authority || authority->deletes()) {
        write_stderr("vorlix: 내부 오류: 모의 정리 권한을 얻지 못했습니다.\n");
        return 2;
    }
    // The command line offers no way to stop, yet scan and execute both take a cancel flag; this
    // one stays false for the whole run.
    const std::atomic<bool> never_cancelled{false};

    const engine::ScanReport scan = engine::scan::scan(home, running_apps, never_cancelled, {});
    const engine::ItemIdSet chosen =
        selection == SelectionChoice::All ? scan.selectable_ids() : scan.default_selection();

    engine::CleanReport report;
    auto plan = engine::CleanPlan::build(scan, chosen);
    if (!plan) {
        // Only the Empty kind means there is simply nothing to do. Every other plan error exits
        // with 2 before anything is written to stdout.
        if (plan.error().kind != engine::PlanError::Kind::Empty) {
            write_stderr("vorlix: 정리 계획을 만들지 못했습니다: " + engine::debug_text(plan.error()) + "\n");
            return 2;
        }
        report = empty_plan_report(scan);
    } else {
        report = engine::clean::execute(home, *plan, *authority, running_apps, never_cancelled, {});
        // Checks the deleter's own report as well, so a report not marked as a dry run exits with
        // 2 and is never printed as a prediction.
        if (!report.dry_run) {
            write_stderr("vorlix: 내부 오류: 모의 정리 결과가 모의로 표시되지 않았습니다.\n");
            return 2;
        }
    }

    if (json) {
        StdoutPieces out;
        auto written = drain_clean_json_output(report, [&out](std::string_view piece) { return out.write(piece); });
        if (!written) {
            write_stderr(json_error_message(written.error()));
            return 2;
        }
        // Exits with 2 when stdout refuses the final flush, or when *written is false, meaning
        // some piece was refused along the way.
        if (!(out.finish() && *written)) return 2;
    } else if (!write_stdout(render_dry_run(scan, report))) {
        return 2;
    }

    // An item that is expected to be only partly removed, skipped or failed makes the exit 1. With
    // no outcomes the loop leaves all_removed true, so an empty plan exits 0.
    bool all_removed = true;
    for (const auto& o : report.outcomes) {
        if (o.status.kind != engine::ItemStatus::Kind::Removed) all_removed = false;
    }
    return all_removed && !report.cancelled ? 0 : 1;
}

}  // namespace cli
