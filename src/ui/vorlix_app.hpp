// The application object: runs the window's state machine inside the frame
// loop. Each frame it drains the channel, refuses a close while cleaning,
// arms the confirmation after 0.8 s of focused attention, polls access
// while the user grants it and steps the self-test driver; then it draws
// and dispatches what the views produced. Main thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state.hpp"
#include "ports/backend.hpp"
#include "ports/quit_hook.hpp"
#include "ports/services.hpp"
#include "ui/channel.hpp"
#include "ui/effects.hpp"
#include "ui/host.hpp"
#include "ui/outcome_slot.hpp"
#include "ui/quit_guard_installer.hpp"
#include "ui/run_outcome.hpp"
#include "ui/self_test_setup.hpp"
#include "ui/theme_choice.hpp"
#include "ui/toolkit/context.hpp"
#include "ui/toolkit/loop/runner.hpp"
#include "ui/views/view_state.hpp"

namespace ui {

// The arming count of the confirmation page, in seconds.
inline constexpr double ARM_AFTER = 0.8;
inline constexpr double ARM_REPAINT_MIN = 0.05;
// Access is polled this often while the guide waits.
inline constexpr double REPROBE_EVERY = 1.0;

class VorlixApp final : public toolkit::loop::App, public Host {
public:
    struct Parts {
        std::shared_ptr<ports::Backend> backend;
        std::unique_ptr<ports::Services> services;
        std::optional<SelfTestSetup> self_test;
        std::optional<QuitGuardInstaller> quit_guard_installer;
        ThemeChoice theme = ThemeChoice::System;
        std::shared_ptr<OutcomeSlot> outcome;
        WorkerEnv env;
    };

    // The creation steps: look, state, launch information, the self test or
    // its refusal, the first access probe and the quit guard.
    static std::unique_ptr<VorlixApp> create(toolkit::Context& ctx, Parts parts);
    ~VorlixApp() override;
    VorlixApp(const VorlixApp&) = delete;
    VorlixApp& operator=(const VorlixApp&) = delete;

    void logic(toolkit::Context& ctx) override;
    void ui(toolkit::Context& ctx) override;

    // The only way a message changes the state.
    void dispatch(toolkit::Context& ctx, app::Msg msg);
    // What the views appended in a frame, dispatched in order, except an
    // arm message, which a view may never send.
    void dispatch_view_messages(toolkit::Context& ctx, std::vector<app::Msg> out);
    void perform(toolkit::Context& ctx, app::Effect effect);
    void finish_self_test(RunOutcome outcome);
    bool install_quit_guard(toolkit::Context& ctx, QuitGuardInstaller installer);
    // Registers a new flag for the job (replacing one under the same id).
    CancelFlag new_cancel_flag(app::JobId job);
    void set_action_error(const ports::IoResult& result);

    // Host
    const app::AppState& state() const override { return state_; }
    void send(toolkit::Context& ctx, app::Msg msg) override { dispatch(ctx, std::move(msg)); }

    // For tests and the self test.
    const views::ViewState& view() const { return view_; }
    views::ViewState& view() { return view_; }
    const std::map<app::JobId, CancelFlag>& cancel_flags() const { return cancel_flags_; }
    bool busy() const { return busy_->load(std::memory_order_acquire); }
    std::uint32_t probes_in_flight() const { return probes_->load(std::memory_order_acquire); }
    bool self_test_finished() const { return self_test_finished_; }
    bool has_driver() const { return selftest_ != nullptr; }
    std::optional<bool> arm_focus() const { return arm_focus_; }
    double arm_since() const { return arm_since_; }
    std::optional<double> reprobe_at() const { return reprobe_at_; }
    // A sender into the window's own channel.
    MsgChannel::Sender sender() const { return tx_; }

private:
    explicit VorlixApp(Parts& parts, MsgChannel::Sender tx, MsgChannel::Receiver rx);
    void arm_step(toolkit::Context& ctx);
    void guide_step(toolkit::Context& ctx);
    void note_report_glyphs(toolkit::Context& ctx);
    WorkerLink link(toolkit::Context& ctx) const;

    app::AppState state_;
    views::ViewState view_;
    std::optional<double> reprobe_at_;
    MsgChannel::Sender tx_;
    MsgChannel::Receiver rx_;
    std::unique_ptr<SelfTestDriver> selftest_;
    double arm_since_ = 0.0;
    std::optional<bool> arm_focus_;
    std::shared_ptr<ports::Backend> backend_;
    std::unique_ptr<ports::Services> services_;
    std::map<app::JobId, CancelFlag> cancel_flags_;
    std::shared_ptr<OutcomeSlot> outcome_;
    std::shared_ptr<std::atomic<bool>> busy_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<std::uint32_t>> probes_ = std::make_shared<std::atomic<std::uint32_t>>(0);
    bool close_requested_ = false;
    bool self_test_finished_ = false;
    bool was_focused_ = true;
    // The reports whose texts the atlas has been told about (identities only).
    std::uint64_t glyphs_report_ = 0;
    const engine::large::LargeScanReport* glyphs_large_ = nullptr;
    WorkerEnv env_;
};

}  // namespace ui
