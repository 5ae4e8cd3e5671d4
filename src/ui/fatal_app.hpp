// The start-up failure window's application object: it only shows the
// fatal screen with one message and dispatches nothing.
#pragma once

#include <memory>
#include <string>

#include "app/state.hpp"
#include "ui/theme_choice.hpp"
#include "ui/toolkit/context.hpp"
#include "ui/toolkit/loop/runner.hpp"
#include "ui/views/view_state.hpp"

namespace ui {

class FatalApp final : public toolkit::loop::App {
public:
    static std::unique_ptr<FatalApp> create(toolkit::Context& ctx, ThemeChoice theme, std::string message);

    void ui(toolkit::Context& ctx) override;
    const app::AppState& state() const { return state_; }

private:
    explicit FatalApp(std::string message) : state_(app::AppState::fatal(std::move(message))) {}
    app::AppState state_;
    views::ViewState view_;
};

}  // namespace ui
