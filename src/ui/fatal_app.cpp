// The start-up failure window.
#include "ui/fatal_app.hpp"

#include <vector>

#include "ui/views/draw.hpp"

namespace ui {

std::unique_ptr<FatalApp> FatalApp::create(toolkit::Context& ctx, ThemeChoice theme, std::string message) {
    prepare_look(ctx, theme);
    return std::unique_ptr<FatalApp>(new FatalApp(std::move(message)));
}

void FatalApp::ui(toolkit::Context& /*ctx*/) {
    // Whatever the views produce is discarded: this window has no actions.
    std::vector<app::Msg> discarded;
    views::draw(state_, view_, discarded);
}

}  // namespace ui
