/*
 * Runs the read-only scan and writes its report either as JSON in pieces or as a text report built
 * whole in memory. The text report has a header with the home, full disk access and volume, a
 * legend, then each category in ALL_CATEGORIES order with its problem roots, guide command and
 * item lines, then totals over the selectable and default-selected items. value_text turns the
 * to_json form of states and reasons into compact text, so both reports take these values from the
 * same conversions. A weak test hook can stop the scan at a chosen event.
 */
#include "cli/scan_cmd.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string_view>
#include <vector>

#include "cli/json.hpp"
#include "cli/output.hpp"
#include "engine/catalog.hpp"
#include "engine/format.hpp"
#include "engine/scan.hpp"

// Defined only by test executables (tests/support/scan_stop.cpp): asked
// with each event of the command's scan; true stops the scan right there,
// as the window's stop does, so that a stopped scan's report can be tested
// at a chosen point. Nothing in the product defines it, so there the
// reference is null and the scan runs without a progress callback.
extern "C" bool vorlix_test_stop_scan(const engine::ScanEvent* event) __attribute__((weak));

namespace cli {

namespace {

using engine::report::sat_add;

// "  [x]    1.2 MB  ": the marker and the size right-aligned in nine
// characters, never cut.
void append_size_field(std::string& out, std::uint64_t bytes) {
    // For example, "1.2 MB" has six characters and gets three spaces; a text of nine or more
    // characters is appended with no padding.
    const std::string size = engine::format::bytes(bytes);
    if (size.size() < 9) out.append(9 - size.size(), ' ');
    out += size;
}

std::string_view marker(const engine::ScanItem& item) {
    switch (item.state.kind) {
        // Only selectable items show the default choice, "[x]" for on and "[ ]" for off.
        case engine::ItemState::Kind::Selectable: return item.default_selected ? "[x]" : "[ ]";
        case engine::ItemState::Kind::Blocked: return "[-]";
        case engine::ItemState::Kind::AdviceOnly: return "[i]";
    }
    // Reached only for a state kind outside the three listed.
    return "[-]";
}

void append_item_line(std::string& out, const engine::ScanItem& item) {
    out += "  ";
    out += marker(item);
    out += ' ';
    append_size_field(out, item.alloc_bytes);
    out += "  ";
    out += item.display_path;
    // The reason is printed only for blocked items.
    if (item.state.is_blocked()) {
        out += "  — ";
        out += value_text(to_json(item.state.reason));
    }
    if (item.shared_bytes > 0) {
        out += "  (지워도 남는 공유 ";
        out += engine::format::bytes(item.shared_bytes);
        out += ")";
    }
    if (item.partial) out += "  (일부만 읽음)";
    // A known leftover size is printed in preference to the general note, which appears only when
    // locked folders or stuck entries are counted without a size.
    if (item.stuck_alloc_bytes > 0) {
        out += "  (일부만 지워질 수 있음, 남을 크기 ";
        out += engine::format::bytes(item.stuck_alloc_bytes);
        out += ")";
    } else if (item.locked_dirs > 0 || item.stuck_entries > 0) {
        out += "  (일부만 지워질 수 있음)";
    }
    out += '\n';
}

void append_category(std::string& out, const engine::ScanReport& report, const engine::CategorySpec& spec) {
    // Items are kept in the report's order.
    std::vector<const engine::ScanItem*> items;
    for (const auto& item : report.items) {
        if (item.category == spec.id) items.push_back(&item);
    }
    std::vector<const engine::RootResult*> problems;
    for (const auto& root : report.roots) {
        if (root.category != spec.id) continue;
        // Roots that are Ok or Missing are not listed; every other root state of this category is
        // printed as a problem.
        if (root.state.kind == engine::RootState::Kind::Ok || root.state.kind == engine::RootState::Kind::Missing) {
            continue;
        }
        problems.push_back(&root);
    }
    // The category a stop cut short is shown even when nothing of it was
    // recorded, so that its state says it was not seen to the end.
    if (items.empty() && problems.empty() && report.stopped_in != spec.id) return;

    std::uint64_t total = 0;
    for (const auto* item : items) total = sat_add(total, item->alloc_bytes);

    out += '\n';
    out += spec.title;
    out += " (";
    out += engine::category_name(spec.id);
    out += ") — ";
    // The category state goes through the same to_json and value_text path as item reasons and
    // root states.
    out += value_text(to_json(report.category_state(spec.id)));
    out += ", 항목 ";
    out += std::to_string(items.size());
    out += "개, ";
    out += engine::format::bytes(total);
    out += '\n';

    for (const auto* root : problems) {
        out += "  루트 ";
        out += root->display_path;
        out += ": ";
        out += value_text(to_json(root->state));
        out += '\n';
    }
    if (spec.guide_command) {
        out += "  안내 명령: ";
        out += *spec.guide_command;
        out += '\n';
    }
    for (const auto* item : items) append_item_line(out, *item);
}

struct SetSums {
    std::size_t count = 0;
    std::uint64_t expected = 0;
    std::uint64_t stuck = 0;
};

SetSums sums_over(const engine::ScanReport& report, const engine::ItemIdSet& ids) {
    SetSums s;
    // The count is the set's size even for ids that report.find does not resolve; their bytes are
    // simply left out of the sums.
    s.count = ids.size();
    for (const auto id : ids) {
        const engine::ScanItem* item = report.find(id);
        if (!item) continue;
        s.expected = sat_add(s.expected, item->expected_bytes());
        s.stuck = sat_add(s.stuck, item->stuck_alloc_bytes);
    }
    return s;
}

}  // namespace

// Strings are sanitized. Objects become members sorted by key, numbers as name=value and anything
// else as name(text), recursively; for example {"b":2,"a":"x"} gives "a(x), b=2". Every other
// value is printed by dump.
std::string value_text(const JsonValue& value) {
    if (value.is_string()) {
        std::string out;
        engine::format::push_sanitized(value.get_ref<const std::string&>(), out);
        return out;
    }
    if (value.is_object()) {
        std::vector<std::pair<const std::string*, const JsonValue*>> members;
        members.reserve(value.size());
        for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(&it.key(), &it.value());
        std::stable_sort(members.begin(), members.end(),
                         [](const auto& a, const auto& b) { return *a.first < *b.first; });
        std::string out;
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i) out += ", ";
            const auto& [name, inner] = members[i];
            out += *name;
            if (inner->is_number()) {
                out += '=';
                out += inner->dump();
            } else {
                out += '(';
                out += value_text(*inner);
                out += ')';
            }
        }
        return out;
    }
    // Strings inside arrays may hold bytes that are not UTF-8; they are
    // replaced rather than thrown on.
    return value.dump(-1, ' ', false, JsonValue::error_handler_t::replace);
}

std::string render_scan(const engine::ScanReport& report) {
    std::string out;
    out += "Vorlix 살펴보기(읽기 전용) — ";
    out += report.home_kind == engine::HomeKind::Live ? "실제 홈" : "시험용 홈";
    out += ": ";
    out += report.home_display;
    out += '\n';

    out += "전체 디스크 접근: ";
    out += value_text(to_json(report.fda));
    out += '\n';

    // The volume line appears only when the report has volume figures.
    if (report.volume) {
        out += "볼륨: 전체 ";
        out += engine::format::bytes(report.volume->total_bytes);
        out += ", 여유 ";
        out += engine::format::bytes(report.volume->available_bytes);
        out += '\n';
    }

    out += "표시: [x] 기본 선택  [ ] 선택 가능(기본 꺼짐)  [-] 막힘  [i] 안내 전용\n";

    for (const auto id : engine::ALL_CATEGORIES) append_category(out, report, engine::catalog::spec(id));

    // Both sets are summed over expected_bytes, so the figures are what deletion is expected to
    // free, not the allocated sizes.
    const SetSums selectable = sums_over(report, report.selectable_ids());
    const SetSums defaults = sums_over(report, report.default_selection());
    out += "\n선택 가능 ";
    out += std::to_string(selectable.count);
    out += "개 ";
    out += engine::format::bytes(selectable.expected);
    out += " / 기본 선택 ";
    out += std::to_string(defaults.count);
    out += "개 ";
    out += engine::format::bytes(defaults.expected);
    out += " (지울 수 있을 것으로 예상한 크기)\n";
    // The leftover note is computed over the selectable set only.
    if (selectable.stuck > 0) {
        out += "잠긴 폴더·잠금 플래그 때문에 남을 것으로 보이는 ";
        out += engine::format::bytes(selectable.stuck);
        out += "는 위 합에서 뺐습니다.\n";
    }

    if (report.cancelled) out += "살펴보기가 중간에 멈췄습니다. 결과가 일부입니다.\n";

    out += "소요 ";
    out += std::to_string(report.elapsed_ms);
    out += " ms\n";
    return out;
}

int run_scan(const engine::Home& home, const engine::RunningApps& running_apps, bool json) {
    // Without the test hook nothing sets cancel, so the scan runs to the end.
    std::atomic<bool> cancel{false};
    engine::ScanProgress progress;
    // The weak reference is null unless a test executable defines it, and calling it would then be
    // invalid, hence the test.
    if (vorlix_test_stop_scan) {
        progress = [&cancel](engine::ScanEvent e) {
            if (vorlix_test_stop_scan(&e)) cancel.store(true);
        };
    }
    const engine::ScanReport report = engine::scan::scan(home, running_apps, cancel, progress);
    if (json) {
        // The stream lock is held for the whole JSON drain, so the document is not interleaved
        // with other output.
        StdoutPieces out;
        auto written = drain_scan_json_output(report, [&out](std::string_view piece) { return out.write(piece); });
        // A JSON error goes to standard error and gives 2.
        if (!written) {
            write_stderr(json_error_message(written.error()));
            return 2;
        }
        // finish() runs before the drain's own result is checked, so whatever was written is
        // always flushed.
        return out.finish() && *written ? 0 : 2;
    }
    // The text report is built whole in memory, then written in one locked write.
    return write_stdout(render_scan(report)) ? 0 : 2;
}

}  // namespace cli
