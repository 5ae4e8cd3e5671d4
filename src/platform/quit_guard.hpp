// The quit guard: an application quit (Ctrl+Q, a relaunch's terminate
// request) first asks the window's QuitHook, so that a clean is never cut
// off without its result. The guard attaches once per process to the
// application delegate; the hook can be swapped and cleared at any time.
//
// Two locks: the install lock guards the installation state, the hook lock
// the stored hook. Install takes the install lock, then the hook lock, and
// releases the hook lock first; should_terminate and clear take only the
// hook lock. The hook runs under the hook lock.
//
// On Linux the window runner stands in for the application delegate: it
// calls should_terminate() on the main thread when a quit is asked for,
// keeps running on Cancel and ends its loop on Now.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ports/quit_hook.hpp"

namespace platform {

// The delegate's reply to "should the application terminate?"; an own
// implementation may answer any other value, which is passed on unchanged.
enum class TerminateReply : std::uint64_t { Cancel = 0, Now = 1 };

// The selector under which the delegate's own implementation is kept, the
// one that is replaced, and the replacement's type encoding.
inline constexpr std::string_view KEPT_SELECTOR = "vorlixOriginalApplicationShouldTerminate:";
inline constexpr std::string_view REPLACED_SELECTOR = "applicationShouldTerminate:";
inline constexpr std::string_view REPLACED_ENCODING = "Q@:@";
// The class of the window runner's application delegate.
inline constexpr std::string_view RUNNER_DELEGATE_CLASS = "VorlixRunnerDelegate";

// The application object and its delegate, as the guard needs them. Every
// call but forward_to_own happens under the install lock.
class DelegateRuntime {
public:
    virtual ~DelegateRuntime() = default;
    virtual bool on_main_thread() const = 0;
    virtual bool has_application() const = 0;
    // The delegate's class name as raw bytes; absent when there is no delegate.
    virtual std::optional<std::string> delegate_class_name() const = 0;
    // Whether the class (or a superclass) implements the replaced selector.
    virtual bool has_own_implementation() const = 0;
    // Adds the own implementation under KEPT_SELECTOR; false when the class
    // refuses (the selector exists already).
    virtual bool keep_own_implementation() = 0;
    // Puts the replacement in place of REPLACED_SELECTOR; `own` tells it
    // whether to forward to the kept implementation.
    virtual void replace_implementation(bool own) = 0;
    virtual bool delegate_responds() const = 0;
    // Sends KEPT_SELECTOR to the delegate; its reply unchanged.
    virtual TerminateReply forward_to_own() = 0;
};

// The guard itself, instantiable so that tests start from a fresh one; the
// process-wide functions below use one over the window runner.
class QuitGuard {
public:
    explicit QuitGuard(DelegateRuntime& runtime) : runtime_(runtime) {}
    QuitGuard(const QuitGuard&) = delete;
    QuitGuard& operator=(const QuitGuard&) = delete;

    // Main thread only. Attaches to the delegate the first time, then only
    // swaps the hook. On failure the hook is released and nothing changes.
    std::expected<void, std::string> install(ports::QuitHook hook);
    // Any thread; the replacement stays in place.
    void clear_hook();
    // The replacement: Cancel when the hook refuses; otherwise Now, or the
    // own implementation's reply when the delegate's class had one.
    TerminateReply should_terminate(bool has_delegate);

    bool installed();

private:
    DelegateRuntime& runtime_;
    std::mutex install_mu_;
    bool installed_ = false;  // guarded by install_mu_
    // The flag the replacement was made with: forward to the own
    // implementation. Read by should_terminate, which takes no install lock.
    std::atomic<bool> forward_own_{false};
    std::mutex hook_mu_;
    ports::QuitHook hook_;  // guarded by hook_mu_; empty when absent
};

// The process-wide guard over the window runner.
std::expected<void, std::string> install_quit_guard(ports::QuitHook hook);
void clear_quit_hook();
// What the window runner asks when a quit is requested (Ctrl+Q or a
// relaunch's terminate request), on the main thread: Cancel keeps the
// window running, Now ends its loop. Before the guard is installed the
// answer is Now.
TerminateReply should_terminate();

}  // namespace platform
