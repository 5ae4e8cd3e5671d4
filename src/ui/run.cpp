// The window runs: the main window with its application object, and the
// start-up failure window.
#include "ui/run.hpp"

#include <atomic>
#include <memory>
#include <tuple>
#include <utility>

#include "platform/relaunch_port.hpp"
#include "platform/quit_guard.hpp"
#include "platform/termination_signals.hpp"
#include "ui/fatal_app.hpp"
#include "ui/sudden_end.hpp"
#include "ui/toolkit/x11/x_errors.hpp"
#include "ui/vorlix_app.hpp"

namespace ui {

toolkit::loop::WindowOptions window_options(std::string_view title) {
    toolkit::loop::WindowOptions o;
    o.title = std::string(title);
    o.width = 960;
    o.height = 640;
    o.min_width = 760;
    o.min_height = 520;
    return o;
}

RunHooks system_hooks() {
    RunHooks hooks;
    // Ctrl+Q and a relaunch's terminate request ask the quit guard, which
    // asks the window's hook: a running clean refuses and is stopped first.
    hooks.may_quit = [] { return platform::should_terminate() != platform::TerminateReply::Cancel; };
    return hooks;
}

RunOutcome outcome_of_run(bool had_self_test, std::optional<RunOutcome> slot) {
    if (!had_self_test) return RunOutcome::closed();
    if (slot) return std::move(*slot);
    return RunOutcome::failed(std::string(CLOSED_BEFORE_END));
}

namespace {

// The relaunch's terminate request reaches the loop as a quit request for
// the time the window is open.
class TerminateRegistration {
public:
    explicit TerminateRegistration(const toolkit::RepaintHandle& handle) {
        platform::set_terminate_requester([handle] { handle.request_quit(); });
    }
    ~TerminateRegistration() { platform::clear_terminate_requester(); }
    TerminateRegistration(const TerminateRegistration&) = delete;
    TerminateRegistration& operator=(const TerminateRegistration&) = delete;
};

toolkit::loop::RunnerOptions runner_options(RunHooks& hooks) {
    toolkit::loop::RunnerOptions o;
    o.app_name = std::string(APP_NAME);
    o.may_quit = std::move(hooks.may_quit);
    o.after_frame = std::move(hooks.after_frame);
    // A running clean ends the entry it is on, the temporary home goes and
    // the run's report says what happened.
    o.on_display_lost = [] { sudden_end::end(std::string(toolkit::x11::x_errors::DISPLAY_LOST)); };
    return o;
}

}  // namespace

std::expected<RunOutcome, std::string> run(std::shared_ptr<ports::Backend> backend,
                                           std::unique_ptr<ports::Services> services, RunConfig config) {
    return run(std::move(backend), std::move(services), std::move(config), system_hooks());
}

std::expected<RunOutcome, std::string> run(std::shared_ptr<ports::Backend> backend,
                                           std::unique_ptr<ports::Services> services, RunConfig config,
                                           RunHooks hooks) {
    auto slot = std::make_shared<OutcomeSlot>();
    const bool had_self_test = config.self_test.has_value();
    toolkit::loop::WindowOptions window = window_options(config.title);
    if (hooks.size) std::tie(window.width, window.height) = *hooks.size;
    std::optional<TerminateRegistration> registration;
    // Termination signals are watched from before the toolkit starts its
    // threads; one that comes before the window can take it is kept for it.
    auto early_signal = std::make_shared<std::atomic<bool>>(false);
    const platform::TerminationSignals signals([early_signal] {
        if (!platform::RunnerApplication().request_terminate()) early_signal->store(true);
    });
    if (signals.pending()) early_signal->store(true);

    // The creation callback owns what the application object is made of; the
    // runner calls it once, before the first frame.
    VorlixApp::Parts parts{std::move(backend), std::move(services), std::move(config.self_test),
                           std::move(config.quit_guard_installer), config.theme, slot, std::move(hooks.env)};
    const toolkit::loop::CreateApp create =
        [&parts, &registration, &early_signal](toolkit::Context& ctx) -> std::unique_ptr<toolkit::loop::App> {
        registration.emplace(ctx.repaint_handle());
        if (early_signal->load()) ctx.repaint_handle().request_quit();
        return VorlixApp::create(ctx, std::move(parts));
    };
    auto ran = toolkit::loop::run_window(window, runner_options(hooks), create);
    registration.reset();
    if (!ran) return std::unexpected(ran.error());
    return outcome_of_run(had_self_test, slot->take());
}

std::expected<void, std::string> run_fatal(std::string_view title, ThemeChoice theme, std::string message) {
    RunHooks hooks = system_hooks();
    const toolkit::loop::CreateApp create = [&](toolkit::Context& ctx) -> std::unique_ptr<toolkit::loop::App> {
        return FatalApp::create(ctx, theme, std::move(message));
    };
    return toolkit::loop::run_window(window_options(title), runner_options(hooks), create);
}

}  // namespace ui
