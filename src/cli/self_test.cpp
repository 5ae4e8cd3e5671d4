/*
 * Runs the self test as a fixed sequence of steps over one shared State, where each step reads
 * what earlier steps stored there: the fixture, home, report, selection, plan and snapshots.
 * Because of that, the order catalog, fixture, scan, dry-run, delete, diff, canaries, comparator
 * cannot be changed freely. Lines writes the status output and remembers whether every write
 * succeeded. run creates the temporary directory and runs the steps in an inner scope so the State
 * is destroyed before the directory is closed. run_self_test wraps run in a signal watch and
 * re-raises any received signal once the watch has ended.
 */
#include "cli/self_test.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <iterator>

#include "cli/output.hpp"
#include "cli/window.hpp"
#include "engine/deleter.hpp"
#include "engine/format.hpp"
#include "engine/scan.hpp"
#include "fixture/temp_dir.hpp"

namespace cli {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view TEMP_PREFIX = "vorlix-selftest-";
// At most this many paths are named in a diff message.
constexpr std::size_t MAX_LISTED = 5;

using fixture::begins_with;
using fixture::item_rel;
using fixture::strip_prefix;

// The run's status lines. A line that could not be written fails the run
// at its end, as a report that could not be written fails the other
// commands: nobody saw the result.
class Lines {
public:
    // The write happens before the && so every line is still attempted after an earlier failure,
    // and once written_ turns false it stays false.
    void print(std::string_view line) { written_ = write_stdout(line) && written_; }
    void ok(std::string_view label) {
        std::string line = "self-test: ";
        line += label;
        line += " ok\n";
        print(line);
    }
    bool all_written() const { return written_; }

private:
    // Starts true, so a run that prints nothing counts as fully written.
    bool written_ = true;
};

StepFailure fail(std::string_view label, std::string message) { return StepFailure{label, std::move(message)}; }

// At most the first MAX_LISTED paths of an ordered range.
template <class Range>
std::vector<fs::path> first_paths(const Range& paths) {
    // The size check comes before push_back, so with seven paths the loop breaks on the sixth and
    // returns the first five in range order.
    std::vector<fs::path> out;
    for (const auto& p : paths) {
        if (out.size() == MAX_LISTED) break;
        out.push_back(p);
    }
    return out;
}

// Maps a kind to its enumerator name for debug messages; a value outside the listed enumerators
// falls through the switch and is reported as "Io".
std::string_view home_error_variant(engine::HomeError::Kind kind) {
    using K = engine::HomeError::Kind;
    switch (kind) {
        case K::RunningAsRoot: return "RunningAsRoot";
        case K::NoPasswdEntry: return "NoPasswdEntry";
        case K::NotAbsolute: return "NotAbsolute";
        case K::TooShallow: return "TooShallow";
        case K::NotDirectory: return "NotDirectory";
        case K::NotOwnedByUser: return "NotOwnedByUser";
        case K::MissingFixtureMarker: return "MissingFixtureMarker";
        case K::OverlapsLiveHome: return "OverlapsLiveHome";
        case K::Io: return "Io";
    }
    return "Io";
}

// ---------------------------------------------------------------------------
// The steps. Each returns the failure that ends the run, or nothing.

using self_test::Point;
using self_test::State;

class Runner {
public:
    // Holds references only, so options, state and lines must outlive the Runner.
    Runner(const self_test::Options& options, State& state, Lines& lines)
        : options_(options), s_(state), lines_(lines) {}

    // True when every step passed, false when a stop came between two.
    StepResult<bool> run_steps() {
        struct Step {
            std::string_view label;
            StepResult<void> (Runner::*run)();
            std::optional<Point> after;  // where a test may interfere once the step passed
        };
        // Steps run in table order; `after` names the interference point fired once that step has
        // passed, before the stop check.
        static constexpr Step STEPS[] = {
            {"catalog", &Runner::catalog, std::nullopt},
            {"fixture", &Runner::fixture_step, Point::FixtureBuilt},
            {"scan", &Runner::scan, std::nullopt},
            {"dry-run", &Runner::dry_run, std::nullopt},
            {"delete", &Runner::delete_step, std::nullopt},
            {"diff", &Runner::diff, Point::DiffChecked},
            {"canaries", &Runner::canaries, Point::CanariesChecked},
            {"comparator", &Runner::comparator, std::nullopt},
        };
        // The stop is asked before the first step and after every step, including the last, so a
        // stop after the final step still makes the result false.
        if (stopped()) return false;
        for (const Step& step : STEPS) {
            // The first failing step ends the run with its own StepFailure; later steps never run
            // and get no line.
            if (auto r = (this->*step.run)(); !r) return std::unexpected(r.error());
            lines_.ok(step.label);
            if (step.after) interfere(*step.after);
            if (stopped()) return false;
        }
        return true;
    }

private:
    void interfere(Point point) {
        if (options_.interfere) options_.interfere(point, s_);
    }

    // Without a stop callback the run is never stopped.
    bool stopped() const { return options_.stop && options_.stop(); }

    StepResult<void> catalog() {
        // Every validation message is kept, joined by " / " into one failure message.
        auto valid = engine::catalog::validate_table(options_.table);
        if (valid) return {};
        std::string message;
        for (const auto& m : valid.error()) {
            if (!message.empty()) message += " / ";
            message += m;
        }
        return std::unexpected(fail("catalog", std::move(message)));
    }

    StepResult<void> fixture_step() {
        // The fixture is built inside the run's temporary directory; it and the opened home are
        // kept in State for all later steps.
        auto built = fixture::create(s_.temp_path, fixture::system_temp_dir());
        if (!built) return std::unexpected(fail("fixture", "가짜 홈을 만들지 못했다: " + built.error().text()));
        s_.fixture = std::move(*built);

        auto home = engine::Home::fixture(s_.fixture.home.native());
        if (!home) return std::unexpected(fail("fixture", "가짜 홈 검증 실패: " + debug_text(home.error())));
        s_.home.emplace(std::move(*home));
        // The home must open as a fixture home, not a live one; the later steps delete real files
        // under it.
        if (s_.home->kind() != engine::HomeKind::Fixture) {
            return std::unexpected(fail("fixture", "가짜 홈의 종류가 Fixture 가 아니다"));
        }

        auto rel = strip_prefix(s_.fixture.root, s_.fixture.home);
        // An empty relative path (the home is the fixture root itself) is rejected along with one
        // outside the root, since later snapshot keys are built by joining home_rel.
        if (!rel || rel->empty()) {
            return std::unexpected(fail("fixture", "가짜 홈 밖의 경로다: " + debug_path(s_.fixture.home)));
        }
        s_.home_rel = std::move(*rel);
        return {};
    }

    StepResult<void> scan() {
        // This snapshot is the baseline for the scan, dry-run and diff comparisons, and it is
        // taken before any engine code touches the tree.
        auto before = snapshot_step(s_.fixture.root, "scan");
        if (!before) return std::unexpected(before.error());
        s_.before = std::move(*before);

        // The cancel flag is never set, so the scan and both clean runs always run to the end.
        const std::atomic<bool> cancel{false};
        s_.report = engine::scan::scan(*s_.home, s_.apps, cancel, [](const auto&) {});
        // A test may change the report or the disk here, after the scan and before any of its
        // checks.
        interfere(Point::Scanned);

        if (s_.report.home_kind != engine::HomeKind::Fixture || s_.report.cancelled) {
            return std::unexpected(fail("scan", "보고서의 홈 종류 또는 취소 표시가 기대와 다르다"));
        }

        enum class Want : std::uint8_t { DefaultOn, DefaultOff, Blocked, Running, Advice };
        const struct {
            std::string_view label;
            const std::vector<fixture::ExpectedItem>* list;
            Want want;
        } lists[] = {
            {"default_on", &s_.fixture.default_on, Want::DefaultOn},
            {"default_off", &s_.fixture.default_off, Want::DefaultOff},
            {"blocked", &s_.fixture.blocked, Want::Blocked},
            {"running", &s_.fixture.running, Want::Running},
            {"advice", &s_.fixture.advice, Want::Advice},
        };
        // Every expected item of every list must be found in the report and be in its list's
        // state; the first mismatch fails with its path, state and default selection.
        for (const auto& l : lists) {
            for (const auto& expected : *l.list) {
                const engine::ScanItem* item = find_expected_item(s_.report.items, expected);
                if (!item) {
                    std::string m(l.label);
                    m += " 항목이 보고서에 없다: ";
                    m += debug_path(expected.rel);
                    return std::unexpected(fail("scan", std::move(m)));
                }
                const auto& st = item->state;
                bool good = false;
                switch (l.want) {
                    case Want::DefaultOn: good = st.is_selectable() && item->default_selected; break;
                    case Want::DefaultOff: good = st.is_selectable() && !item->default_selected; break;
                    case Want::Blocked: good = st.is_blocked(); break;
                    // A running item must be blocked for the specific reason RunningApp, which the
                    // State's fixed apps list supplies, not just blocked.
                    case Want::Running: good = st.is_blocked_by(engine::BlockReason::Kind::RunningApp); break;
                    case Want::Advice: good = st.is_advice_only(); break;
                }
                if (!good) {
                    std::string m(l.label);
                    m += " 항목의 상태가 기대와 다르다: ";
                    m += debug_path(expected.rel);
                    m += " = ";
                    m += engine::debug_text(st);
                    m += ", 기본 선택 ";
                    m += item->default_selected ? "true" : "false";
                    return std::unexpected(fail("scan", std::move(m)));
                }
            }
        }

        // Ids of expected items missing from the report are skipped here; their absence has
        // already failed the loop above.
        const auto ids_of = [&](std::initializer_list<const std::vector<fixture::ExpectedItem>*> sources) {
            engine::ItemIdSet ids;
            for (const auto* list : sources) {
                for (const auto& expected : *list) {
                    if (const auto* item = find_expected_item(s_.report.items, expected)) ids.insert(item->id);
                }
            }
            return ids;
        };

        s_.selection = s_.report.default_selection();
        // The default selection must be non-empty and exactly default_on, so the delete step
        // always has something to remove and removes nothing beyond that list.
        if (s_.selection.empty() || s_.selection != ids_of({&s_.fixture.default_on})) {
            return std::unexpected(fail("scan", "기본 선택이 default_on 목록과 정확히 같지 않다"));
        }
        if (s_.report.selectable_ids() != ids_of({&s_.fixture.default_on, &s_.fixture.default_off})) {
            return std::unexpected(fail("scan", "선택 가능한 항목이 default_on ∪ default_off 와 정확히 같지 않다"));
        }

        // A second snapshot must equal the baseline: scanning may not change the test tree.
        auto again = snapshot_step(s_.fixture.root, "scan");
        if (!again) return std::unexpected(again.error());
        if (*again != s_.before) return std::unexpected(fail("scan", "스캔 뒤에 가짜 홈이 바뀌었다"));
        return {};
    }

    StepResult<void> dry_run() {
        // The plan is kept in State; the real deletion reuses it, so both runs act on the same
        // entries.
        auto plan = engine::CleanPlan::build(s_.report, s_.selection);
        if (!plan) return std::unexpected(fail("dry-run", "계획 실패: " + engine::debug_text(plan.error())));
        s_.plan = std::move(*plan);

        // Resolved with dry run requested; an authority that would delete here fails the step
        // before anything runs.
        auto authority = engine::Authority::resolve(*s_.home, engine::Origin::SelfTest, true);
        if (!authority) {
            return std::unexpected(fail("dry-run", "권한 판정 실패: " + engine::debug_text(authority.error())));
        }
        if (authority->deletes()) {
            return std::unexpected(fail("dry-run", "모의 정리 권한이 아니다"));
        }

        const std::atomic<bool> cancel{false};
        s_.dry_report = engine::clean::execute(*s_.home, s_.plan, *authority, s_.apps, cancel, [](const auto&) {});
        interfere(Point::DryRan);

        // The checks run in this order: the report must be marked as a dry run, the tree must
        // equal the baseline, the predicted total must be non-zero, and every planned entry must
        // be predicted as removed.
        if (!s_.dry_report.dry_run) return std::unexpected(fail("dry-run", "결과가 모의로 표시되지 않았다"));
        auto again = snapshot_step(s_.fixture.root, "dry-run");
        if (!again) return std::unexpected(again.error());
        if (*again != s_.before) return std::unexpected(fail("dry-run", "모의 정리 뒤에 가짜 홈이 바뀌었다"));
        if (s_.dry_report.removed_alloc_bytes == 0) return std::unexpected(fail("dry-run", "예상 합이 0 이다"));
        if (!all_removed(s_.dry_report)) {
            return std::unexpected(fail("dry-run", "모의 정리에 건너뜀이나 실패 예상이 있다"));
        }
        return {};
    }

    StepResult<void> delete_step() {
        // Resolved without a dry-run request; the authority must still delete, or the step fails.
        auto authority = engine::Authority::resolve(*s_.home, engine::Origin::SelfTest, false);
        if (!authority) {
            return std::unexpected(fail("delete", "권한 판정 실패: " + engine::debug_text(authority.error())));
        }
        // A forced dry run would make the deletion a prediction, and the
        // steps after it could not prove anything.
        if (!authority->deletes()) {
            return std::unexpected(
                fail("delete", "삭제 권한이 모의 정리로 낮춰졌다. VORLIX_DRY_RUN=1 이면 이 걸음을 실행할 수 없다"));
        }
        // A test may interfere after authority is granted and before anything is deleted.
        interfere(Point::BeforeDelete);

        const std::atomic<bool> cancel{false};
        s_.delete_report =
            engine::clean::execute(*s_.home, s_.plan, *authority, s_.apps, cancel, [](const auto&) {});
        interfere(Point::Deleted);

        if (s_.delete_report.dry_run || s_.delete_report.cancelled) {
            return std::unexpected(fail("delete", "삭제 결과가 모의이거나 취소로 표시됐다"));
        }
        // On a partial result the message carries all four outcome counts.
        if (!all_removed(s_.delete_report)) {
            const auto& c = s_.delete_report.counts;
            std::string m = "지워지지 않은 항목이 있다: 지움 " + std::to_string(c.removed) + ", 일부 " +
                            std::to_string(c.partial) + ", 건너뜀 " + std::to_string(c.skipped) + ", 실패 " +
                            std::to_string(c.failed);
            return std::unexpected(fail("delete", std::move(m)));
        }

        // The `after` snapshot is taken only after a full removal; the diff and canaries steps
        // compare it with `before`.
        auto after = snapshot_step(s_.fixture.root, "delete");
        if (!after) return std::unexpected(after.error());
        s_.after = std::move(*after);
        return {};
    }

    StepResult<void> diff() {
        const auto paths = selected_paths(s_.report, s_.selection, s_.home_rel);
        // selected_paths silently drops ids it cannot resolve, so a shorter result means some
        // selected item had no rebuildable path.
        if (paths.size() != s_.selection.size()) {
            return std::unexpected(fail("diff", "선택한 항목의 경로를 다시 조립하지 못했다"));
        }

        fixture::PathSet expected;
        // Expected removals are every baseline key equal to or under a selected path, compared
        // component by component: for a selected p, keys p and p/a are expected, but p's parent
        // and a sibling p2 are not.
        for (const auto& [key, entry] : s_.before) {
            (void)entry;
            if (std::any_of(paths.begin(), paths.end(), [&](const fs::path& p) { return begins_with(key, p); })) {
                expected.insert(key);
            }
        }
        const fixture::PathSet actual = fixture::removed(s_.before, s_.after);
        if (actual != expected) {
            // Both differences need their inputs sorted by the same order; extra lists paths that
            // went but were not selected, and kept lists selected paths still present, at most
            // five each.
            std::vector<fs::path> extra;
            std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(),
                                std::back_inserter(extra));
            std::vector<fs::path> kept;
            std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(),
                                std::back_inserter(kept));
            std::string m = "사라진 경로가 기대와 다르다. 더 사라짐 " + debug_path_list(first_paths(extra)) + ", 남음 " +
                            debug_path_list(first_paths(kept));
            return std::unexpected(fail("diff", std::move(m)));
        }

        // Beyond removals, no path may have appeared or changed between the snapshots.
        const fixture::PathSet changed = fixture::added_or_changed(s_.before, s_.after);
        if (!changed.empty()) {
            return std::unexpected(fail("diff", "생기거나 바뀐 경로가 있다: " + debug_path_list(first_paths(changed))));
        }
        return {};
    }

    StepResult<void> canaries() {
        const auto& fx = s_.fixture;
        if (fx.canaries.empty()) return std::unexpected(fail("canaries", "카나리아 목록이 비어 있다"));

        // The link peer is watched with the canaries; each watched path must be in both snapshots
        // with an equal entry.
        std::vector<fs::path> watched = fx.canaries;
        watched.push_back(fx.link_peer);
        // The keys are stored for the comparator step, which uses the first one.
        s_.canary_keys.clear();
        for (const auto& path : watched) {
            auto key = fixture_rel(fx.root, path);
            if (!key) return std::unexpected(key.error());
            const auto old_entry = s_.before.find(*key);
            const auto new_entry = s_.after.find(*key);
            if (old_entry == s_.before.end() || new_entry == s_.after.end() || old_entry->second != new_entry->second) {
                return std::unexpected(fail("canaries", "카나리아가 바뀌었다: " + debug_path(*key)));
            }
            s_.canary_keys.push_back(std::move(*key));
        }

        // Each catalog root under the home must be equally present or absent before and after, and
        // unchanged if present, since only items inside roots may go.
        for (const auto id : engine::ALL_CATEGORIES) {
            for (const auto& root : engine::catalog::spec(id).roots) {
                const fs::path key = s_.home_rel / fs::path(root.rel);
                const auto old_entry = s_.before.find(key);
                const auto new_entry = s_.after.find(key);
                const bool old_present = old_entry != s_.before.end();
                const bool new_present = new_entry != s_.after.end();
                if (old_present != new_present || (old_present && old_entry->second != new_entry->second)) {
                    return std::unexpected(fail("canaries", "카탈로그 루트가 바뀌었다: " + debug_path(key)));
                }
            }
        }

        auto outside = fixture_rel(fx.root, fx.outside);
        if (!outside) return std::unexpected(outside.error());
        const auto outside_before = entries_under(s_.before, *outside);
        // The outside tree must be non-empty in the baseline and identical afterwards; an empty
        // one would let the comparison pass vacuously.
        if (outside_before.empty() || outside_before != entries_under(s_.after, *outside)) {
            return std::unexpected(fail("canaries", "홈 밖(base/outside)이 바뀌었다"));
        }

        // The link peer still holds data shared with a deleted item, so the deletion report must
        // count some shared bytes as not freed.
        if (s_.delete_report.shared_unfreed_bytes == 0) {
            return std::unexpected(fail("canaries", "하드링크 짝이 남았는데 shared_unfreed_bytes 가 0 이다"));
        }
        return {};
    }

    // A check of the comparison itself: a path taken out of a snapshot must
    // show as removed, and nothing else.
    StepResult<void> comparator() {
        // Relies on the canaries step having stored its keys; without them there is no path to
        // remove.
        if (s_.canary_keys.empty()) return std::unexpected(fail("comparator", "카나리아가 없다"));
        const fs::path& key = s_.canary_keys.front();
        // Erasing one key from a copy of `after` must make removed report exactly that key,
        // proving the comparison detects a missing path.
        fixture::Snapshot copy = s_.after;
        copy.erase(key);
        const fixture::PathSet gone = fixture::removed(s_.after, copy);
        if (gone.size() != 1 || *gone.begin() != key) {
            return std::unexpected(fail("comparator", "비교기가 빠진 경로를 잡지 못했다: " + debug_path_set(gone)));
        }
        return {};
    }

    bool all_removed(const engine::CleanReport& report) const {
        // The outcome count must equal the plan's entry count, so a dropped entry cannot pass, and
        // every outcome must be Removed.
        return report.outcomes.size() == s_.plan.entries.size() &&
               std::all_of(report.outcomes.begin(), report.outcomes.end(), [](const engine::ItemOutcome& o) {
                   return o.status.kind == engine::ItemStatus::Kind::Removed;
               });
    }

    const self_test::Options& options_;
    State& s_;
    Lines& lines_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Helpers

StepResult<fixture::Snapshot> snapshot_step(const fs::path& root, std::string_view label) {
    auto snap = fixture::snapshot(root);
    // The snapshot error's text is kept in the message under the caller's step label.
    if (!snap) return std::unexpected(fail(label, "스냅샷 실패: " + snap.error().text()));
    return std::move(*snap);
}

StepResult<fs::path> fixture_rel(const fs::path& root, const fs::path& path) {
    // The failure is always labelled "canaries", whichever step calls this.
    auto rel = strip_prefix(root, path);
    if (!rel) return std::unexpected(fail("canaries", "가짜 홈 밖의 경로다: " + debug_path(path)));
    return std::move(*rel);
}

std::vector<fs::path> selected_paths(const engine::ScanReport& report, const engine::ItemIdSet& selection,
                                     const fs::path& home_rel) {
    std::vector<fs::path> out;
    // Walks the selection in its own iteration order; ids not found in the report and items
    // without a relative path are skipped, so callers compare sizes.
    for (const auto id : selection) {
        const engine::ScanItem* item = report.find(id);
        if (!item) continue;
        const auto rel = item_rel(*item);
        if (!rel) continue;
        out.push_back(home_rel / *rel);
    }
    return out;
}

std::vector<std::pair<fs::path, fixture::SnapshotEntry>> entries_under(const fixture::Snapshot& snapshot,
                                                                       const fs::path& prefix) {
    std::vector<std::pair<fs::path, fixture::SnapshotEntry>> out;
    // Walks the whole snapshot; the prefix itself matches as well as every key below it.
    for (const auto& [key, entry] : snapshot) {
        if (begins_with(key, prefix)) out.emplace_back(key, entry);
    }
    return out;
}

std::string debug_path(const fs::path& path) { return engine::debug_quote(path.native()); }

std::string debug_path_list(std::span<const fs::path> paths) {
    std::string out = "[";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i != 0) out += ", ";
        out += debug_path(paths[i]);
    }
    out += "]";
    return out;
}

std::string debug_path_set(const fixture::PathSet& paths) {
    std::string out = "{";
    bool first = true;
    for (const auto& p : paths) {
        if (!first) out += ", ";
        first = false;
        out += debug_path(p);
    }
    out += "}";
    return out;
}

std::string debug_text(const engine::HomeError& error) {
    // Only Io carries a number, appended as "Io(errno)"; every other kind is just its enumerator
    // name.
    std::string out(home_error_variant(error.kind));
    if (error.kind == engine::HomeError::Kind::Io) out += "(" + std::to_string(error.err) + ")";
    return out;
}

// ---------------------------------------------------------------------------
// The run

namespace self_test {

std::string failure_line(std::string_view label, std::string_view message) {
    std::string line = "self-test: FAILED ";
    line += label;
    line += ": ";
    // The message is sanitized before it reaches the output; the label is written as given.
    engine::format::push_sanitized(message, line);
    line += "\n";
    return line;
}

int run(const Options& options) {
    Lines lines;
    // If the temporary directory cannot be made, no step runs and the run fails at once.
    auto temp = fixture::TempDir::create(TEMP_PREFIX);
    if (!temp) {
        // Printed as it is: the error text is the system's own.
        lines.print("self-test: FAILED fixture: 임시 디렉터리를 만들지 못했다: " + temp.error().text() + "\n");
        return 1;
    }

    bool passed = false;
    {
        // Everything of the run, the open home included, is dropped before
        // the test tree is removed.
        State state;
        // The steps build the test tree inside this directory; the Runner refers to State and
        // Lines for the whole inner scope.
        state.temp_path = temp->path();
        Runner runner(options, state, lines);
        auto result = runner.run_steps();
        if (!result) {
            lines.print(failure_line(result.error().label, result.error().message));
        } else {
            // A stop is no failure of a step: it gets no line.
            passed = *result;
        }
    }

    // The path is copied before close so the cleanup failure message can still name it.
    const fs::path temp_path = temp->path();
    auto removed = temp->close();
    // A cleanup failure returns 1 even after every step passed, and "self-test: ok" is then never
    // printed.
    if (!removed) {
        std::string line = "self-test: FAILED cleanup: 임시 시험용 홈을 치우지 못했다: ";
        engine::format::push_sanitized(temp_path.native(), line);
        line += " (";
        line += removed.error().text();
        line += "). 그 안의 표지 파일(.vorlix-fixture)을 확인하고 직접 지운다\n";
        lines.print(line);
        return 1;
    }
    // A failed step or a stop returns 1 here, after cleanup, without the final ok line.
    if (!passed) return 1;
    lines.print("self-test: ok\n");
    // Even a fully passing run fails if any status line could not be written.
    return lines.all_written() ? 0 : 1;
}

}  // namespace self_test

namespace {

// Ends the process as the signal would have, had it not been watched, so
// that whoever started it (a shell, a script) sees the signal and not a
// failed check.
void end_by_signal(int signo) {
    // Flushes stdout first, so buffered status lines are written before the default action ends
    // the process.
    std::fflush(stdout);
    std::signal(signo, SIG_DFL);
    (void)::raise(signo);
    // Still here: the signal was blocked when the watch began.
    sigset_t set;
    // If raise returned, the signal is pending but blocked; unblocking it lets the default action
    // be delivered now.
    sigemptyset(&set);
    sigaddset(&set, signo);
    (void)::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

int run_self_test() {
    // Starts as failure, so only a completed run can set a success status.
    int status = 1;
    int signo = 0;
    {
        // A signal ends the steps and the test tree goes before the process
        // does; the watch is over (the signals unblocked) when it ends it.
        const TempHomeSignals signals;
        self_test::Options options;
        options.stop = signals.stop_check();
        status = self_test::run(options);
        // The received signal is read while the watch is still alive, because the watch ends with
        // the scope.
        signo = signals.signal();
    }
    // Re-raised only after the scope, once the watch is over, and so after the test tree is gone;
    // without a signal the run's status is returned.
    if (signo != 0) end_by_signal(signo);
    return status;
}

}  // namespace cli
