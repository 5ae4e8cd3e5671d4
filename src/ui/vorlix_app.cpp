// The application object's creation, frame logic, dispatch and effects.
#include "ui/vorlix_app.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/update.hpp"
#include "ui/text/display_text.hpp"
#include "ui/views/draw.hpp"

namespace ui {

namespace {

bool is_job_result(const app::Msg& msg, app::JobId& job) {
    // True for the four job-result messages, and it writes their job id to job. Any other message
    // leaves job untouched.
    return std::visit(
        [&](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, app::Msg::ScanDone> || std::is_same_v<T, app::Msg::CleanDone> ||
                          std::is_same_v<T, app::Msg::LargeScanDone> || std::is_same_v<T, app::Msg::JobFailed>) {
                job = m.job;
                return true;
            } else {
                return false;
            }
        },
        msg.data);
}

void write_error_line(std::string_view format, std::string_view value) {
    // Keeps the format up to its first "{}" and then appends the value, so text after the
    // placeholder is not written. A format without "{}" is kept whole, with the value after it.
    std::string line(format.substr(0, format.find("{}")));
    line += value;
    line += "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    // Flushing makes the line appear even if the process ends right after.
    std::fflush(stderr);
}

std::uint64_t unix_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // A clock reading before the epoch gives 0 instead of going through the unsigned cast.
    if (since.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

}  // namespace

// An outcome slot is made when the parts bring none, so finish_self_test always has somewhere to
// store the result while the app lives.
VorlixApp::VorlixApp(Parts& parts, MsgChannel::Sender tx, MsgChannel::Receiver rx)
    : tx_(std::move(tx)),
      rx_(std::move(rx)),
      backend_(std::move(parts.backend)),
      services_(std::move(parts.services)),
      outcome_(parts.outcome ? std::move(parts.outcome) : std::make_shared<OutcomeSlot>()),
      env_(std::move(parts.env)) {}

std::unique_ptr<VorlixApp> VorlixApp::create(toolkit::Context& ctx, Parts parts) {
    // 1-3: both styles, the theme preference, the fonts, both styles again.
    prepare_look(ctx, parts.theme);
    // 4: the channel.
    auto [tx, rx] = MsgChannel::make();
    // The constructor moves only backend, services, outcome and env out of parts; self_test and
    // quit_guard_installer are still read from parts below.
    std::unique_ptr<VorlixApp> a(new VorlixApp(parts, std::move(tx), std::move(rx)));
    // 5-6: the state from the backend's home kind and mode.
    a->state_ = app::AppState::initial(a->backend_->home_kind(), a->backend_->is_dry_run());
    // 7: the launch information.
    a->dispatch(ctx, app::Msg::LaunchInfo{a->services_->launch_info()});
    // 8: the self test, or its refusal, and the first access probe.
    if (!parts.self_test) {
        // Without a self test, the first access probe starts at once.
        a->perform(ctx, app::Effect::Probe{});
    } else if (a->backend_->home_kind() == engine::HomeKind::Fixture &&
               a->backend_->origin() == engine::Origin::SelfTest) {
        // The self test runs only on a fixture home whose origin is the self test. logic steps its
        // driver each frame.
        a->selftest_ = parts.self_test->create_driver();
        a->perform(ctx, app::Effect::Probe{});
    } else {
        // Any other home refuses the self test: the state turns fatal, the guard-failure report
        // becomes the failed outcome, and a close is requested. No probe starts.
        a->state_ = app::AppState::fatal(std::string(SELF_TEST_HOME_ONLY));
        std::string text = parts.self_test->report_guard_failure();
        a->finish_self_test(RunOutcome::failed(std::move(text)));
    }
    // 9: the quit guard.
    if (parts.quit_guard_installer) a->install_quit_guard(ctx, std::move(*parts.quit_guard_installer));
    return a;
}

VorlixApp::~VorlixApp() {
    // The quit hook holds its own copy of busy_, so clearing it first lets a later quit through
    // once the app is gone.
    busy_->store(false, std::memory_order_release);
    if (services_) services_->hide_permission_helper();
    state_ = app::AppState{};
    backend_.reset();
    services_.reset();
    rx_.close();  // workers still running find the window gone
    cancel_flags_.clear();
    view_ = views::ViewState{};
    selftest_.reset();
    outcome_.reset();
}

// Each worker gets a copy of the sender, the context's repaint handle and the shared backend, so
// it can post results and wake the UI.
WorkerLink VorlixApp::link(toolkit::Context& ctx) const { return WorkerLink{tx_, ctx.repaint_handle(), backend_}; }

void VorlixApp::dispatch(toolkit::Context& ctx, app::Msg msg) {
    // Recorded before update, so entering Confirming can be told apart from staying in it.
    const bool was_confirming = state_.phase.is<app::Phase::Confirming>();
    std::vector<app::Effect> effects = app::update(state_, std::move(msg));
    // After every message busy_ mirrors whether the phase is Cleaning; the quit hook reads it
    // outside the frame.
    busy_->store(state_.phase.is<app::Phase::Cleaning>(), std::memory_order_release);
    // Leaving Confirming clears the arming state. Entering it starts the count at this frame's
    // time and asks for a repaint so arm_step runs again.
    if (!state_.phase.is<app::Phase::Confirming>()) {
        arm_focus_.reset();
    } else if (!was_confirming) {
        arm_since_ = ctx.input().time;
        arm_focus_ = true;
        ctx.request_repaint();
    }
    // Effects run in the order update returned them, after the state has changed.
    for (auto& effect : effects) perform(ctx, std::move(effect));
}

CancelFlag VorlixApp::new_cancel_flag(app::JobId job) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    // Starting a job id again replaces its old flag. The worker shares the flag, and logic erases
    // the map's entry when the job's result arrives.
    cancel_flags_.insert_or_assign(job, flag);
    return flag;
}

void VorlixApp::set_action_error(const ports::IoResult& result) {
    // A success clears the error banner.
    if (result) {
        view_.action_error.reset();
        return;
    }
    // A failure shows ACTION_FAILED, ": " and the error's display text.
    std::string text(ACTION_FAILED);
    text += ": ";
    text += result.error().display_text();
    view_.action_error = std::move(text);
}

void VorlixApp::perform(toolkit::Context& ctx, app::Effect effect) {
    using E = app::Effect;
    std::visit(
        [&](auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, E::Probe>) {
                // The counter rises before the worker starts, so guide_step sees a probe in flight
                // from this frame on. start_probe receives the same counter.
                probes_->fetch_add(1, std::memory_order_acq_rel);
                start_probe(env_, link(ctx), probes_);
            } else if constexpr (std::is_same_v<T, E::Scan>) {
                start_scan(env_, link(ctx), e.job, new_cancel_flag(e.job));
            } else if constexpr (std::is_same_v<T, E::Clean>) {
                start_clean(env_, link(ctx), e.job, new_cancel_flag(e.job), std::move(e.plan));
            } else if constexpr (std::is_same_v<T, E::ScanLarge>) {
                start_large(env_, link(ctx), e.job, new_cancel_flag(e.job));
            } else if constexpr (std::is_same_v<T, E::Cancel>) {
                // A cancel for a job with no flag, already finished or never started, does
                // nothing.
                if (const auto it = cancel_flags_.find(e.job); it != cancel_flags_.end()) {
                    it->second->store(true, std::memory_order_release);
                }
            } else if constexpr (std::is_same_v<T, E::CopyText>) {
                ctx.copy_text(std::move(e.text));
            } else if constexpr (std::is_same_v<T, E::OpenPrivacySettings>) {
                set_action_error(services_->open_privacy_settings());
            } else if constexpr (std::is_same_v<T, E::OpenFilesAndFoldersSettings>) {
                set_action_error(services_->open_files_and_folders_settings());
            } else if constexpr (std::is_same_v<T, E::ShowPermissionHelper>) {
                // Only a failure changes the banner.
                if (auto r = services_->show_permission_helper(HELPER_TEXTS); !r) set_action_error(r);
            } else if constexpr (std::is_same_v<T, E::HidePermissionHelper>) {
                services_->hide_permission_helper();
            } else if constexpr (std::is_same_v<T, E::Relaunch>) {
                set_action_error(services_->relaunch());
            } else {
                // The static_assert makes an unhandled new Effect alternative a compile error
                // here.
                static_assert(std::is_same_v<T, E::RevealInFinder>);
                set_action_error(services_->reveal_in_finder(e.path));
            }
        },
        effect.data);
}

void VorlixApp::arm_step(toolkit::Context& ctx) {
    const auto* confirming = state_.phase.as<app::Phase::Confirming>();
    // Outside Confirming the arming state is cleared and nothing else happens.
    if (confirming == nullptr) {
        arm_focus_.reset();
        return;
    }
    const toolkit::FrameInput& in = ctx.input();
    const bool armed = confirming->armed;
    // Unset means the count has not started, so it starts now.
    if (!arm_focus_) {
        arm_since_ = in.time;
        arm_focus_ = true;
    }
    const auto repaint_for_count = [&] {
        const double elapsed = in.time - arm_since_;
        // The repaint comes when the remaining wait ends, clamped between ARM_REPAINT_MIN and
        // ARM_AFTER. With ARM_AFTER at 0.8 s and 0.3 s elapsed, it comes 0.5 s later.
        ctx.request_repaint_after(std::clamp(ARM_AFTER - elapsed, ARM_REPAINT_MIN, ARM_AFTER));
    };
    // Losing window focus marks the count as interrupted and disarms a button that was armed.
    if (!in.focused) {
        arm_focus_ = false;
        if (armed) dispatch(ctx, app::Msg::Disarm{});
    } else if (arm_focus_ == false) {
        // Focus came back: the count starts again and schedules its own
        // repaint, so that it arms without waiting for the pointer to move.
        arm_since_ = in.time;
        arm_focus_ = true;
        if (!armed) repaint_for_count();
    } else if (armed) {
        // nothing more
    } else if (!in.any_modifier) {
        const double elapsed = in.time - arm_since_;
        // A frame in which a mouse button is released never arms, so arming lands on a later
        // frame.
        if (elapsed >= ARM_AFTER && !in.button_released) {
            dispatch(ctx, app::Msg::Arm{});
        } else {
            repaint_for_count();
        }
    } else {
        // A modifier holds the arming back but not the count.
        repaint_for_count();
    }
}

void VorlixApp::guide_step(toolkit::Context& ctx) {
    const toolkit::FrameInput& in = ctx.input();
    if (in.focused) {
        // Focused is sent only on the edge from unfocused to focused, and only while the guide is
        // polling.
        const bool previous = was_focused_;
        was_focused_ = true;
        if (app::guide_is_polling(state_.guide) && !previous) dispatch(ctx, app::Msg::Focused{});
    } else {
        was_focused_ = false;
    }
    if (!app::guide_is_polling(state_.guide)) {
        reprobe_at_.reset();
        return;
    }
    // While a probe is in flight the timer keeps restarting, so the next check comes a full
    // REPROBE_EVERY after the last frame that saw one running.
    if (probes_->load(std::memory_order_acquire) > 0) {
        reprobe_at_ = in.time;
    } else if (!reprobe_at_ || in.time - *reprobe_at_ >= REPROBE_EVERY) {
        reprobe_at_ = in.time;
        dispatch(ctx, app::Msg::CheckAccess{});
        if (app::guide_is_polling(state_.guide)) ctx.request_repaint_after(REPROBE_EVERY);
    } else {
        // Otherwise the app wakes when the interval ends, at least ARM_REPAINT_MIN ahead. With a 2
        // s interval and 0.5 s elapsed, the repaint comes 1.5 s later.
        ctx.request_repaint_after(std::max(REPROBE_EVERY - (in.time - *reprobe_at_), ARM_REPAINT_MIN));
    }
}

void VorlixApp::note_report_glyphs(toolkit::Context& ctx) {
    // The names are drawn composed, so the atlas takes the composed
    // characters (a decomposed "한" brings 한, not its three jamo).
    std::string storage;
    // One buffer is reused for every composed string.
    const auto note = [&](std::string_view text) { ctx.note_untrusted_text(composed(text, storage)); };
    if (const auto* review = state_.phase.as<app::Phase::Review>();
        review != nullptr && review->report && review->report->id != glyphs_report_) {
        const engine::ScanReport& r = *review->report;
        glyphs_report_ = r.id;
        note(r.home_display);
        for (const engine::RootResult& root : r.roots) note(root.display_path);
        for (const engine::ScanItem& item : r.items) {
            note(item.display_name);
            note(item.display_path);
            note(item.state.reason.label);
        }
    }
    // The large-file report is tracked by its address instead of an id.
    if (const auto* large = state_.large.done_report(); large != nullptr && large != glyphs_large_) {
        glyphs_large_ = large;
        for (const auto& root : large->roots) note(root.display_path);
        for (const auto& file : large->files) note(file.display_path);
    }
}

void VorlixApp::logic(toolkit::Context& ctx) {
    // 1. Everything that has arrived, in order; a job's result releases its flag.
    const auto screen = std::pair(state_.phase.data.index(), state_.large.data.index());
    for (app::Msg& msg : rx_.drain()) {
        app::JobId job = 0;
        // The result releases the job's cancel flag before the message is applied.
        if (is_job_result(msg, job)) cancel_flags_.erase(job);
        dispatch(ctx, std::move(msg));
    }
    // A report that has just arrived brings its characters at once, so the
    // first frame that shows it has every glyph it needs.
    note_report_glyphs(ctx);
    // A worker's result asked for this one frame only, but ImGui lays a new
    // page out in its first frame and shows it settled (its scroll bars
    // included) in the next, which no input may come to ask for.
    if (screen != std::pair(state_.phase.data.index(), state_.large.data.index())) ctx.request_repaint();
    // 2. A close while cleaning becomes a stop request.
    if (!self_test_finished_ && ctx.input().close_requested && state_.phase.is<app::Phase::Cleaning>()) {
        // The window stays open and the close becomes a message to update.
        ctx.send_viewport_cmd(toolkit::ViewportCommand::CancelClose);
        dispatch(ctx, app::Msg::CloseRequested{});
    }
    // 3. Arming.
    arm_step(ctx);
    // 4-5. Focus edge and access polling.
    guide_step(ctx);
    // 6. The self test.
    if (selftest_) {
        // The driver is moved out for its step, since step receives this app. A finish_self_test
        // during the step then resets selftest_ without destroying the driver in use, and the
        // backend is held by its own shared pointer.
        std::unique_ptr<SelfTestDriver> driver = std::move(selftest_);
        const std::shared_ptr<ports::Backend> backend = backend_;
        if (auto outcome = driver->step(ctx, *backend, *this)) {
            // A finishing test stops a clean in progress before its outcome is stored.
            if (state_.phase.is<app::Phase::Cleaning>()) dispatch(ctx, app::Msg::Stop{});
            finish_self_test(std::move(*outcome));
        } else if (!self_test_finished_) {
            // The driver is put back only if the test did not finish during the step.
            selftest_ = std::move(driver);
        }
    }
    // 7. Close when asked to.
    if (close_requested_) {
        // The flag is cleared first, so the close is sent once.
        close_requested_ = false;
        ctx.send_viewport_cmd(toolkit::ViewportCommand::Close);
    }
}

void VorlixApp::ui(toolkit::Context& ctx) {
    // Wall-clock seconds are taken once per frame, so every view sees the same time.
    view_.now = unix_seconds();
    std::vector<app::Msg> out;
    // Views only collect messages while drawing; they are dispatched after the draw.
    views::draw(state_, view_, out);
    dispatch_view_messages(ctx, std::move(out));
}

void VorlixApp::dispatch_view_messages(toolkit::Context& ctx, std::vector<app::Msg> out) {
    // Any message asks for another frame, so its effect shows without waiting for input.
    if (!out.empty()) ctx.request_repaint();
    // Only the frame logic's count arms the confirm button; an arm message
    // from a view would skip the 0.8 s wait.
    std::erase_if(out, [](const app::Msg& m) { return std::holds_alternative<app::Msg::Arm>(m.data); });
    for (app::Msg& msg : out) dispatch(ctx, std::move(msg));
}

void VorlixApp::finish_self_test(RunOutcome outcome) {
    // The outcome slot is null only after the destructor has run.
    if (outcome_) outcome_->store(std::move(outcome));
    selftest_.reset();
    // logic sends the close itself on its next run.
    close_requested_ = true;
    self_test_finished_ = true;
}

bool VorlixApp::install_quit_guard(toolkit::Context& ctx, QuitGuardInstaller installer) {
    // The hook holds copies of the sender, the repaint handle and the busy flag, not the app.
    // While cleaning it refuses the quit, and it posts CloseRequested, waking the UI only if the
    // send succeeded.
    ports::QuitHook hook = [tx = tx_, repaint = ctx.repaint_handle(), busy = busy_]() -> bool {
        const bool refuse = busy->load(std::memory_order_acquire);
        if (refuse && tx.send(app::Msg::CloseRequested{})) repaint.request();
        return refuse;
    };
    auto installed = installer(std::move(hook));
    { [[maybe_unused]] QuitGuardInstaller dropped = std::move(installer); }
    if (installed) {
        // The state is told that the guard is in place.
        dispatch(ctx, app::Msg::QuitGuardInstalled{});
        return true;
    }
    // A failed install is reported only as a line on stderr.
    write_error_line(QUIT_GUARD_FAILED, installed.error());
    return false;
}

}  // namespace ui
