/*
 * Checks that the running-applications source gives the same list from another thread as from the
 * calling thread. run_running_apps takes one snapshot on a worker thread, joins it, then takes one
 * on the calling thread, and render_running_apps compares the two. Each list becomes Triples
 * sorted by bundle id, then name, then executable path split into components, so list order and
 * repeated or trailing slashes do not count as differences. The report prints the calling thread's
 * apps as sanitized tab-separated bundle id and name lines, followed by a verdict line.
 */
#include "cli/running_apps_cmd.hpp"

#include <algorithm>
#include <compare>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/output.hpp"
#include "engine/format.hpp"

namespace cli {

namespace {

// One component of a path: the root, ".", "..", or a name.
struct Component {
    // The declared order is the sort order: Root, then ".", then "..", then names.
    enum class Kind : unsigned char { Root, CurDir, ParentDir, Name };
    Kind kind;
    std::string_view name;  // Name only

    // Kinds are compared first; components other than Name have empty names and so compare equal
    // to others of their kind.
    std::strong_ordering operator<=>(const Component& other) const {
        if (kind != other.kind) return kind <=> other.kind;
        return name.compare(other.name) <=> 0;
    }
    bool operator==(const Component& other) const { return (*this <=> other) == 0; }
};

// The components of a path; repeated and trailing separators make none.
std::vector<Component> components(std::string_view path) {
    std::vector<Component> out;
    // Only an absolute path gets Root. For example, "/Applications//X.app/" gives Root, Name
    // "Applications", Name "X.app", because the empty parts are dropped.
    if (path.starts_with('/')) out.push_back({Component::Kind::Root, {}});
    std::size_t pos = 0;
    while (pos < path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(pos, end - pos);
        // "." and ".." are kept, not resolved, so "/a/./b" and "/a/../b" both differ from "/a/b".
        if (part == ".") {
            out.push_back({Component::Kind::CurDir, {}});
        } else if (part == "..") {
            out.push_back({Component::Kind::ParentDir, {}});
        } else if (!part.empty()) {
            out.push_back({Component::Kind::Name, part});
        }
        // When no separator is left, end is the size, so pos moves past it and the loop ends.
        pos = end + 1;
    }
    return out;
}

// An application as the check sorts and compares it.
struct Triple {
    // The views point into the strings of the RunningApp vector they were made from, so that
    // vector must outlive the Triple.
    std::optional<std::string_view> bundle_id;
    std::optional<std::string_view> name;
    std::optional<std::vector<Component>> path;
};

// Absent before present; texts by their bytes.
std::strong_ordering compare_text(const std::optional<std::string_view>& a, const std::optional<std::string_view>& b) {
    // Two absent values compare equal; one absent value sorts before any present one, including an
    // empty text.
    if (!a || !b) return a.has_value() <=> b.has_value();
    return a->compare(*b) <=> 0;
}

std::strong_ordering compare_path(const std::optional<std::vector<Component>>& a,
                                  const std::optional<std::vector<Component>>& b) {
    if (!a || !b) return a.has_value() <=> b.has_value();
    // Paths are compared component by component; a path that is a prefix of another sorts first.
    return std::lexicographical_compare_three_way(a->begin(), a->end(), b->begin(), b->end());
}

std::strong_ordering compare(const Triple& a, const Triple& b) {
    if (auto c = compare_text(a.bundle_id, b.bundle_id); c != 0) return c;
    if (auto c = compare_text(a.name, b.name); c != 0) return c;
    return compare_path(a.path, b.path);
}

std::optional<std::string_view> view(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

std::vector<Triple> sorted_triples(const std::vector<engine::RunningApp>& apps) {
    std::vector<Triple> out;
    out.reserve(apps.size());
    for (const auto& app : apps) {
        Triple t{view(app.bundle_id), view(app.name), std::nullopt};
        // A missing executable leaves path absent, which sorts before every present path.
        if (app.executable) t.path = components(*app.executable);
        out.push_back(std::move(t));
    }
    std::stable_sort(out.begin(), out.end(), [](const Triple& a, const Triple& b) { return compare(a, b) < 0; });
    return out;
}

// An absent field prints "-", so a present value that is itself "-" looks the same in the listing.
void push_field(const std::optional<std::string_view>& text, std::string& out) {
    if (text) {
        engine::format::push_sanitized(*text, out);
    } else {
        out += "-";
    }
}

// The snapshot of the source, or absent when it throws.
engine::AppsSnapshot guarded_snapshot(const engine::RunningApps& source) {
    try {
        return source.snapshot();
    } catch (...) {
        return engine::AppsSnapshot::absent();
    }
}

}  // namespace

RunningAppsReport render_running_apps(const engine::AppsSnapshot& main, const engine::AppsSnapshot& thread) {
    RunningAppsReport report;
    // With either snapshot absent, only this failure line is written, and ok stays false.
    if (!main.present() || !thread.present()) {
        report.text = "running-apps: FAILED main=";
        report.text += main.present() ? "known" : "unknown";
        report.text += " thread=";
        report.text += thread.present() ? "known" : "unknown";
        report.text += "\n";
        return report;
    }
    const auto main_list = sorted_triples(*main.apps);
    const auto thread_list = sorted_triples(*thread.apps);
    // Only the calling thread's list is printed; the worker's list is used only for the
    // comparison.
    for (const auto& t : main_list) {
        push_field(t.bundle_id, report.text);
        report.text += "\t";
        push_field(t.name, report.text);
        report.text += "\n";
    }
    // The four-iterator std::equal also fails on lists of different lengths.
    report.ok = std::equal(main_list.begin(), main_list.end(), thread_list.begin(), thread_list.end(),
                           [](const Triple& a, const Triple& b) { return compare(a, b) == 0; });
    if (report.ok) {
        // For example, three equal apps on each side give "running-apps: ok apps=3 main=thread".
        report.text += "running-apps: ok apps=" + std::to_string(main_list.size()) + " main=thread\n";
    } else {
        // The counts can be equal and still fail, when some entry differs.
        report.text += "running-apps: FAILED main=" + std::to_string(main_list.size()) +
                       " thread=" + std::to_string(thread_list.size()) + " (목록이 다르다)\n";
    }
    return report;
}

int run_running_apps(const engine::RunningApps& source) {
    // The extra thread's snapshot is complete before the calling thread's
    // starts; the thread never outlives this call.
    engine::AppsSnapshot from_thread = engine::AppsSnapshot::absent();
    // Left empty when the std::thread constructor throws, so from_thread keeps its absent value.
    std::optional<std::thread> worker;
    try {
        // Captures by reference; this is sound only because the thread is joined before this
        // function reads from_thread or returns.
        worker.emplace([&source, &from_thread] { from_thread = guarded_snapshot(source); });
    } catch (...) {
        // The thread could not be started: its snapshot stays absent.
    }
    // Joining first means the two snapshots never run at the same time.
    if (worker) worker->join();
    const engine::AppsSnapshot from_main = guarded_snapshot(source);

    const RunningAppsReport report = render_running_apps(from_main, from_thread);
    const bool written = write_stdout(report.text);
    // A report that could not be written gives 1 even when the lists match.
    return report.ok && written ? 0 : 1;
}

}  // namespace cli
