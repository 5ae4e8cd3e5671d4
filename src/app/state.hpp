// The window's whole state, the messages that change it and the effects it
// asks for. Only app::update changes an AppState; the views read it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/catalog.hpp"
#include "engine/clean_records.hpp"
#include "engine/large.hpp"
#include "engine/plan.hpp"
#include "engine/report.hpp"
#include "engine/scan.hpp"
#include "engine/home_kind.hpp"
#include "ports/launch.hpp"

namespace app {

// Names one scan, clean or large-file job. Taken from AppState::next_job.
using JobId = std::uint64_t;

// The state of the large-file search.
struct LargeJob {
    struct None {
        bool operator==(const None&) const = default;
    };
    struct Running {
        JobId job = 0;
        bool operator==(const Running&) const = default;
    };
    struct Done {
        std::shared_ptr<const engine::large::LargeScanReport> report;
        bool operator==(const Done&) const = default;
    };
    using Data = std::variant<None, Running, Done>;
    Data data;

    std::optional<JobId> running_job() const {
        if (const auto* r = std::get_if<Running>(&data)) return r->job;
        return std::nullopt;
    }
    bool is_running() const { return std::holds_alternative<Running>(data); }
    const engine::large::LargeScanReport* done_report() const {
        const auto* d = std::get_if<Done>(&data);
        return d ? d->report.get() : nullptr;
    }
    bool operator==(const LargeJob&) const = default;
};

// The Full Disk Access guide. It is shown whenever it is not Closed.
enum class PermissionGuide : std::uint8_t {
    Waiting,        // the user was sent to the settings; polled every second
    Returned,       // the window regained focus while waiting; still polled
    Closed,         // not shown
    Open,           // shown, nothing requested yet
    NotYetVisible,  // a probe after the return still saw no access; still polled
    Granted,        // a probe while waiting saw access
};

// Whether the guide is shown.
inline bool guide_is_open(PermissionGuide g) { return g != PermissionGuide::Closed; }
// Whether the window re-probes access every second.
inline bool guide_is_polling(PermissionGuide g) {
    return g == PermissionGuide::Waiting || g == PermissionGuide::Returned || g == PermissionGuide::NotYetVisible;
}
std::string_view guide_name(PermissionGuide g);

// Which screen the window shows, with its data.
struct Phase {
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Scanning {
        // The finished categories with their allocated bytes, in finishing order.
        std::vector<std::pair<engine::CategoryId, std::uint64_t>> done;
        std::uint64_t bytes = 0;
        std::uint32_t done_count = 0;
        std::uint32_t total = static_cast<std::uint32_t>(engine::CATEGORY_COUNT);
        std::optional<engine::CategoryId> current;
        JobId job = 0;
        bool stop_requested = false;
        bool operator==(const Scanning&) const = default;
    };
    struct Review {
        std::shared_ptr<const engine::ScanReport> report;
        engine::ItemIdSet selection;
        std::uint64_t selected_bytes = 0;
        engine::CategoryId tab = engine::CategoryId::UserCaches;
        bool operator==(const Review&) const = default;
    };
    struct Confirming {
        engine::CleanPlan plan;
        engine::PlanSummary summary;
        Review review;  // kept for going back
        bool extra_confirm_ticked = false;
        bool armed = false;
        bool operator==(const Confirming&) const = default;
    };
    struct Cleaning {
        engine::PlanSummary summary;
        std::optional<std::string> current;  // display path of the item being cleaned
        std::uint64_t shown_bytes = 0;       // finished items plus the current item's progress
        std::uint64_t done_bytes = 0;        // finished items
        std::uint32_t index = 0;
        std::uint32_t total = 0;
        std::uint32_t done_items = 0;
        JobId job = 0;
        bool stop_requested = false;
        bool operator==(const Cleaning&) const = default;
    };
    struct Done {
        std::shared_ptr<const engine::CleanReport> report;
        bool operator==(const Done&) const = default;
    };
    struct Aborted {
        engine::PlanSummary summary;
        std::string message;  // why the clean ended without a report
        std::optional<std::string> current;
        std::uint64_t shown_bytes = 0;
        std::uint64_t done_bytes = 0;
        std::uint32_t index = 0;
        std::uint32_t total = 0;
        std::uint32_t done_items = 0;
        bool operator==(const Aborted&) const = default;
    };
    struct Fatal {
        std::string message;
        bool operator==(const Fatal&) const = default;
    };
    using Data = std::variant<Idle, Scanning, Review, Confirming, Cleaning, Done, Aborted, Fatal>;
    Data data;

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(data);
    }
    template <class T>
    T* as() {
        return std::get_if<T>(&data);
    }
    template <class T>
    const T* as() const {
        return std::get_if<T>(&data);
    }
    bool operator==(const Phase&) const = default;
};

// "idle", "scanning", "review", "confirming", "cleaning", "done", "aborted", "fatal".
std::string_view phase_label(const Phase& phase);

// Everything that happens to the window.
struct Msg {
    struct StartScan {};
    struct Stop {};
    struct SelectTab {
        engine::CategoryId category = engine::CategoryId::UserCaches;
    };
    struct SetItemSelected {
        bool selected = false;
        engine::ItemId item;
    };
    struct SetCategorySelected {
        engine::CategoryId category = engine::CategoryId::UserCaches;
        bool selected = false;
    };
    struct PrepareClean {};
    struct SetExtraConfirm {
        bool ticked = false;
    };
    struct ConfirmClean {};
    struct CancelConfirm {};
    struct StartOver {};
    struct CopyGuideCommand {
        engine::CategoryId category = engine::CategoryId::UserCaches;
    };
    struct GrantAccess {};
    struct CheckAccess {};
    struct OpenGuide {};
    struct CloseGuide {};
    struct RevealApp {};
    struct Relaunch {};
    struct OpenFilesAndFolders {};
    struct StartLargeScan {};
    struct StopLargeScan {};
    struct RevealLargeFile {
        std::uint64_t row = 0;  // into the large-file report's files
    };
    struct Arm {};
    struct Disarm {};
    struct CloseRequested {};
    struct QuitGuardInstalled {};
    struct LaunchInfo {
        ports::LaunchInfo info;
    };
    struct Focused {};
    struct ScanProgress {
        JobId job = 0;
        engine::ScanEvent event;
    };
    struct ScanDone {
        JobId job = 0;
        engine::ScanReport report;
    };
    struct CleanProgress {
        JobId job = 0;
        engine::CleanEvent event;
    };
    struct CleanDone {
        JobId job = 0;
        engine::CleanReport report;
    };
    struct LargeScanDone {
        JobId job = 0;
        engine::large::LargeScanReport report;
    };
    struct JobFailed {
        JobId job = 0;
        std::string message;
    };
    struct ProbeDone {
        engine::FdaStatus fda = engine::FdaStatus::Unknown;
        std::optional<engine::VolumeSpace> volume;
    };

    using Data = std::variant<StartScan, Stop, SelectTab, SetItemSelected, SetCategorySelected, PrepareClean,
                              SetExtraConfirm, ConfirmClean, CancelConfirm, StartOver, CopyGuideCommand, GrantAccess,
                              CheckAccess, OpenGuide, CloseGuide, RevealApp, Relaunch, OpenFilesAndFolders,
                              StartLargeScan, StopLargeScan, RevealLargeFile, Arm, Disarm, CloseRequested,
                              QuitGuardInstalled, LaunchInfo, Focused, ScanProgress, ScanDone, CleanProgress,
                              CleanDone, LargeScanDone, JobFailed, ProbeDone>;
    Data data;

    template <class T>
        requires std::is_constructible_v<Data, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, Msg>)
    Msg(T&& m) : data(std::forward<T>(m)) {}  // NOLINT: a message converts from any of its kinds
};

// What app::update asks the application object to do.
struct Effect {
    struct Probe {
        bool operator==(const Probe&) const = default;
    };
    struct Scan {
        JobId job = 0;
        bool operator==(const Scan&) const = default;
    };
    struct Clean {
        engine::CleanPlan plan;
        JobId job = 0;
        bool operator==(const Clean&) const = default;
    };
    struct ScanLarge {
        JobId job = 0;
        bool operator==(const ScanLarge&) const = default;
    };
    struct Cancel {
        JobId job = 0;
        bool operator==(const Cancel&) const = default;
    };
    struct CopyText {
        std::string text;
        bool operator==(const CopyText&) const = default;
    };
    struct OpenPrivacySettings {
        bool operator==(const OpenPrivacySettings&) const = default;
    };
    struct OpenFilesAndFoldersSettings {
        bool operator==(const OpenFilesAndFoldersSettings&) const = default;
    };
    struct ShowPermissionHelper {
        bool operator==(const ShowPermissionHelper&) const = default;
    };
    struct HidePermissionHelper {
        bool operator==(const HidePermissionHelper&) const = default;
    };
    struct Relaunch {
        bool operator==(const Relaunch&) const = default;
    };
    struct RevealInFinder {
        std::string path;
        bool operator==(const RevealInFinder&) const = default;
    };

    using Data = std::variant<Probe, Scan, Clean, ScanLarge, Cancel, CopyText, OpenPrivacySettings,
                              OpenFilesAndFoldersSettings, ShowPermissionHelper, HidePermissionHelper, Relaunch,
                              RevealInFinder>;
    Data data;

    template <class T>
        requires std::is_constructible_v<Data, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, Effect>)
    Effect(T&& e) : data(std::forward<T>(e)) {}  // NOLINT: an effect converts from any of its kinds

    template <class T>
    const T* as() const {
        return std::get_if<T>(&data);
    }
    bool operator==(const Effect&) const = default;
};

// Readable forms: the variant name with its payload in parentheses, e.g.
// Probe, Scan(1), Clean(2 entries, scan 7, 3), Cancel(1), CopyText("go clean
// -modcache"), RevealInFinder("/a/b"); a list as "[Cancel(1), Scan(2), Probe]".
std::string debug_text(const Effect& effect);
std::string debug_text(const std::vector<Effect>& effects);

// The window's state.
struct AppState {
    std::optional<engine::VolumeSpace> volume;
    LargeJob large;
    std::optional<std::string> notice;  // the status line under the header
    ports::LaunchInfo launch{std::nullopt, ports::LaunchKind::of(ports::LaunchKind::Kind::Unknown)};
    Phase phase;
    JobId next_job = 1;
    engine::HomeKind home_kind = engine::HomeKind::Live;
    bool dry_run = false;
    bool quit_guard = false;  // the quit guard is installed
    engine::FdaStatus fda = engine::FdaStatus::Unknown;
    PermissionGuide guide = PermissionGuide::Closed;

    // The state the window starts with, for a backend's home kind and mode.
    static AppState initial(engine::HomeKind home_kind, bool dry_run);
    // The state of a window that only shows a message: live home, dry run.
    static AppState fatal(std::string message);

    bool operator==(const AppState&) const = default;
};

}  // namespace app
