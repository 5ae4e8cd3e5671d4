// The worker side of the window: detached named threads that run the
// backend's jobs and report back through the window's channel, the progress
// forwarders with their throttle, and the texts of a failed job.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/state.hpp"
#include "engine/scan.hpp"
#include "ports/backend.hpp"
#include "ports/services.hpp"
#include "ui/channel.hpp"
#include "ui/toolkit/repaint.hpp"

namespace ui {

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// Starts `body` on a new detached thread named `name`. The error is the
// system's text when the thread cannot be started; `body` is then released
// without running. Naming is best effort: a name the system refuses leaves
// the thread unnamed and is never a start failure.
using Body = std::move_only_function<void()>;
using ThreadStarter = std::function<std::expected<void, std::string>(std::string_view name, Body body)>;

// The system's starter (threads with the default stack size; names cut to
// the 15 bytes Linux allows).
std::expected<void, std::string> start_detached_thread(std::string_view name, Body body);

// The name as the system keeps it: at most 15 bytes, never cutting a UTF-8
// sequence in half.
std::string thread_name_for_system(std::string_view name);

// What the executor needs besides the application's own fields.
struct WorkerEnv {
    ThreadStarter start_thread = start_detached_thread;
    MonotonicClock clock = std::chrono::steady_clock::now;
};

inline constexpr std::string_view SCAN_THREAD = "vorlix-scan";
inline constexpr std::string_view CLEAN_THREAD = "vorlix-clean";
inline constexpr std::string_view LARGE_THREAD = "vorlix-large";
inline constexpr std::string_view PROBE_THREAD = "vorlix-probe";

inline constexpr std::string_view UNKNOWN_FAILURE = "알 수 없는 오류";
inline constexpr std::string_view THREAD_FAILED = "작업 스레드를 만들지 못했습니다: {}";
inline constexpr std::string_view ACTION_FAILED = "요청한 동작을 열지 못했습니다";

// The fixed texts of the permission-helper panel.
inline constexpr ports::HelperTexts HELPER_TEXTS{"Vorlix 권한 주기", "이 아이콘을 시스템 설정의 목록으로 끌어다 놓으세요",
                                                 "목록에 Vorlix가 이미 있으면 스위치만 켜면 됩니다"};

// Sends the message and, when it was taken, asks for a repaint; a message
// for a window that is gone is dropped silently.
void send_to_window(const MsgChannel::Sender& tx, const toolkit::RepaintHandle& repaint, app::Msg msg);

// The text of a failure that escaped a job: the exception's message, or
// "알 수 없는 오류" when there is none or it is empty.
std::string failure_text(const std::exception_ptr& failure);

// "작업 스레드를 만들지 못했습니다: {}".
std::string thread_failed_text(std::string_view system_text);

// Passes one event in 100 ms: the first always, later ones once at least
// 100 ms have passed on the clock since the last one passed.
class Throttle {
public:
    static constexpr std::chrono::nanoseconds EVERY{100'000'000};
    explicit Throttle(MonotonicClock clock) : clock_(std::move(clock)) {}
    bool admit();

private:
    MonotonicClock clock_;
    std::optional<std::chrono::steady_clock::time_point> last_;
};

// The progress forwarders of one job: which events go to the window, as
// Msg::ScanProgress / Msg::CleanProgress.
ports::ScanEvents scan_forwarder(app::JobId job, MsgChannel::Sender tx, toolkit::RepaintHandle repaint,
                                 MonotonicClock clock);
ports::CleanEvents clean_forwarder(app::JobId job, MsgChannel::Sender tx, toolkit::RepaintHandle repaint,
                                   MonotonicClock clock);

// What every worker owns.
struct WorkerLink {
    MsgChannel::Sender tx;
    toolkit::RepaintHandle repaint;
    std::shared_ptr<const ports::Backend> backend;
};

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Starting the four workers. A thread that cannot start turns into
// Msg::JobFailed (scan, clean, large files) sent into the window's own
// channel, or into nothing (probe: its guard is released with the unstarted
// closure, so the in-flight count drops back).
void start_scan(const WorkerEnv& env, WorkerLink link, app::JobId job, CancelFlag cancel);
void start_clean(const WorkerEnv& env, WorkerLink link, app::JobId job, CancelFlag cancel, engine::CleanPlan plan);
void start_large(const WorkerEnv& env, WorkerLink link, app::JobId job, CancelFlag cancel);
// `in_flight` must already count this probe; the worker's guard takes it off
// after the result (if any) is in the channel.
void start_probe(const WorkerEnv& env, WorkerLink link, std::shared_ptr<std::atomic<std::uint32_t>> in_flight);

}  // namespace ui
