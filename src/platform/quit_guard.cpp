/*
 * Implements the guard's attach, hook swap and terminate answer, plus one process-wide guard over
 * a runtime that describes the Linux window runner as the delegate. install checks the runtime
 * step by step and marks the guard installed only after every step succeeded, so a failed attempt
 * can simply be repeated. should_terminate asks the hook under the hook lock, then the forwarding
 * flag fixed at attach time.
 */
#include "platform/quit_guard.hpp"

#include <utility>

#include "engine/format.hpp"
#include "platform/relaunch_port.hpp"
#include "platform/main_thread.hpp"

namespace platform {
namespace {

constexpr const char* NO_DELEGATE = "NSApplication 에 delegate 가 없습니다";
constexpr const char* OWN_NOT_KEPT = "이미 있던 applicationShouldTerminate: 를 옮겨 두지 못했습니다";
constexpr const char* NOT_ATTACHED = "applicationShouldTerminate: 를 붙이지 못했습니다";

// The refusal text when the delegate is some other class, its name rendered through
// engine::format::display_name.
std::string other_class_text(std::string_view actual) {
    return "NSApplication 의 delegate 가 " + engine::format::display_name(actual) + " 입니다(" +
           std::string(RUNNER_DELEGATE_CLASS) + " 가 아님)";
}

}  // namespace

std::expected<void, std::string> QuitGuard::install(ports::QuitHook hook) {
    // Checked before any lock, so an off-thread call changes nothing and the hook it was given is
    // dropped.
    if (!runtime_.on_main_thread()) return std::unexpected(std::string(OFF_MAIN_THREAD));

    // The hook displaced by this call is released only after both locks are
    // let go, so that whatever its destructor does cannot run under them.
    ports::QuitHook displaced;
    {
        std::lock_guard install_lock(install_mu_);
        // The attach steps run once per guard; later calls go straight to swapping the hook.
        if (!installed_) {
            if (!runtime_.has_application()) return std::unexpected(std::string(NO_APPLICATION));
            const auto name = runtime_.delegate_class_name();
            if (!name) return std::unexpected(NO_DELEGATE);
            if (*name != RUNNER_DELEGATE_CLASS) return std::unexpected(other_class_text(*name));
            const bool own = runtime_.has_own_implementation();
            // keep_own_implementation is asked only when there is an own implementation, and its
            // refusal stops install before anything is replaced.
            if (own && !runtime_.keep_own_implementation()) return std::unexpected(OWN_NOT_KEPT);
            // Stored before the replacement goes in, so should_terminate reads the flag the
            // replacement was made with; the release pairs with the acquire load there.
            forward_own_.store(own, std::memory_order_release);
            runtime_.replace_implementation(own);
            // installed_ stays false on this return, so the next call repeats every step.
            if (!runtime_.delegate_responds()) return std::unexpected(NOT_ATTACHED);
            installed_ = true;
        }
        std::lock_guard hook_lock(hook_mu_);
        displaced = std::exchange(hook_, std::move(hook));
    }
    return {};
}

void QuitGuard::clear_hook() {
    // As in install, the cleared hook is destroyed at the end of the function, after the hook lock
    // is let go.
    ports::QuitHook cleared;
    {
        std::lock_guard hook_lock(hook_mu_);
        cleared = std::exchange(hook_, nullptr);
    }
}

TerminateReply QuitGuard::should_terminate(bool has_delegate) {
    bool refuse = false;
    {
        std::lock_guard hook_lock(hook_mu_);
        // The hook runs under hook_mu_, a plain mutex, so it must not call install or clear_hook
        // on the same guard.
        if (hook_) refuse = hook_();
    }
    if (refuse) return TerminateReply::Cancel;
    // Example: the process guard passes true, but its runtime reports no own implementation, so
    // the flag is false and a hook that does not refuse yields Now.
    if (!has_delegate || !forward_own_.load(std::memory_order_acquire)) return TerminateReply::Now;
    return runtime_.forward_to_own();
}

bool QuitGuard::installed() {
    std::lock_guard install_lock(install_mu_);
    return installed_;
}

namespace {

// The window runner as the application delegate: it exists whenever the
// window does, has no answer of its own (it would let the quit through) and
// takes the replacement by calling should_terminate() itself.
class RunnerDelegateRuntime final : public DelegateRuntime {
public:
    bool on_main_thread() const override { return platform::on_main_thread(); }
    bool has_application() const override { return true; }
    std::optional<std::string> delegate_class_name() const override { return std::string(RUNNER_DELEGATE_CLASS); }
    bool has_own_implementation() const override { return false; }
    bool keep_own_implementation() override { return false; }
    void replace_implementation(bool) override {}
    bool delegate_responds() const override { return true; }
    TerminateReply forward_to_own() override { return TerminateReply::Now; }
};

QuitGuard& process_guard() {
    // The runtime is declared first, so it is built before and destroyed after the guard that
    // refers to it; both are built once, on first use.
    static RunnerDelegateRuntime runtime;
    static QuitGuard guard(runtime);
    return guard;
}

}  // namespace

std::expected<void, std::string> install_quit_guard(ports::QuitHook hook) {
    return process_guard().install(std::move(hook));
}

void clear_quit_hook() { process_guard().clear_hook(); }

// Always true: the runner is the delegate whenever it asks.
TerminateReply should_terminate() { return process_guard().should_terminate(true); }

}  // namespace platform
