/*
 * Maps the theme choice onto the toolkit's preference and puts the look on a context.
 */
#include "ui/theme_choice.hpp"

#include "ui/theme/theme.hpp"

namespace ui {

toolkit::ThemePreference theme_preference(ThemeChoice choice) {
    switch (choice) {
        case ThemeChoice::Light: return toolkit::ThemePreference::Light;
        case ThemeChoice::Dark: return toolkit::ThemePreference::Dark;
        case ThemeChoice::System: break;
    }
    return toolkit::ThemePreference::System;
}

void prepare_look(toolkit::Context& ctx, ThemeChoice theme) {
    theme::apply_both(ctx);
    ctx.set_theme_preference(theme_preference(theme));
    theme::install_fonts(ctx);
    // Again after the fonts, so the atlas learns sizes in the families that now exist.
    theme::apply_both(ctx);
}

}  // namespace ui
