/*
 * Gives the state types their readable names and their two starting values. guide_name and
 * phase_label map a guide value or the current Phase alternative to a fixed word. debug_text
 * renders one Effect, or a list of them, as the variant name with its payload, quoting strings
 * through engine::debug_quote. AppState::initial and AppState::fatal build the two states a window
 * can begin in.
 */
#include "app/state.hpp"

#include <string>

namespace app {
namespace {

// Merges the lambdas into one visitor, so std::visit calls whichever lambda takes the held
// alternative. An alternative with no lambda fails to compile.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

// JobId is a plain 64-bit integer, so job 3 prints as "3".
std::string id_text(JobId job) { return std::to_string(job); }

}  // namespace

std::string_view guide_name(PermissionGuide g) {
    switch (g) {
        case PermissionGuide::Waiting: return "Waiting";
        case PermissionGuide::Returned: return "Returned";
        case PermissionGuide::Closed: return "Closed";
        case PermissionGuide::Open: return "Open";
        case PermissionGuide::NotYetVisible: return "NotYetVisible";
        // Granted breaks out of the switch to the final return, which also catches any value
        // outside the enumerators, so a name is always returned.
        case PermissionGuide::Granted: break;
    }
    return "Granted";
}

std::string_view phase_label(const Phase& phase) {
    // Has one lambda per Phase alternative, giving the same words as the list in the header.
    return std::visit(Overloaded{
                          [](const Phase::Idle&) { return std::string_view("idle"); },
                          [](const Phase::Scanning&) { return std::string_view("scanning"); },
                          [](const Phase::Review&) { return std::string_view("review"); },
                          [](const Phase::Confirming&) { return std::string_view("confirming"); },
                          [](const Phase::Cleaning&) { return std::string_view("cleaning"); },
                          [](const Phase::Done&) { return std::string_view("done"); },
                          [](const Phase::Aborted&) { return std::string_view("aborted"); },
                          [](const Phase::Fatal&) { return std::string_view("fatal"); },
                      },
                      phase.data);
}

std::string debug_text(const Effect& effect) {
    using E = Effect;
    return std::visit(
        Overloaded{
            [](const E::Probe&) { return std::string("Probe"); },
            [](const E::Scan& e) { return "Scan(" + id_text(e.job) + ")"; },
            [](const E::Clean& e) {
                // For example, a plan with 2 entries from scan 7, run as job 3, gives "Clean(2
                // entries, scan 7, 3)".
                return "Clean(" + std::to_string(e.plan.entries.size()) + " entries, scan " +
                       std::to_string(e.plan.scan_id) + ", " + id_text(e.job) + ")";
            },
            [](const E::ScanLarge& e) { return "ScanLarge(" + id_text(e.job) + ")"; },
            [](const E::Cancel& e) { return "Cancel(" + id_text(e.job) + ")"; },
            [](const E::CopyText& e) { return "CopyText(" + engine::debug_quote(e.text) + ")"; },
            [](const E::OpenPrivacySettings&) { return std::string("OpenPrivacySettings"); },
            [](const E::OpenFilesAndFoldersSettings&) { return std::string("OpenFilesAndFoldersSettings"); },
            [](const E::ShowPermissionHelper&) { return std::string("ShowPermissionHelper"); },
            [](const E::HidePermissionHelper&) { return std::string("HidePermissionHelper"); },
            [](const E::Relaunch&) { return std::string("Relaunch"); },
            [](const E::RevealInFinder& e) { return "RevealInFinder(" + engine::debug_quote(e.path) + ")"; },
        },
        effect.data);
}

std::string debug_text(const std::vector<Effect>& effects) {
    std::string out = "[";
    for (std::size_t i = 0; i < effects.size(); ++i) {
        // The separator goes before every item but the first, so an empty list prints "[]" and a
        // single item prints with no comma.
        if (i) out += ", ";
        out += debug_text(effects[i]);
    }
    out += "]";
    return out;
}

// Every other field keeps its member initializer: Idle phase, guide Closed, next_job 1, fda
// Unknown.
AppState AppState::initial(engine::HomeKind home_kind, bool dry_run) {
    AppState s;
    s.home_kind = home_kind;
    s.dry_run = dry_run;
    return s;
}

// update ignores every message once the phase is Fatal, so this window never leaves it. Live home
// and dry run are set no matter which backend failed.
AppState AppState::fatal(std::string message) {
    AppState s;
    s.phase.data = Phase::Fatal{std::move(message)};
    s.home_kind = engine::HomeKind::Live;
    s.dry_run = true;
    return s;
}

}  // namespace app
