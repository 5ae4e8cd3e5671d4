/*
 * Builds the view style from the current toolkit context, picking the title family by its fonts
 * check and the palette by its style; otherwise the defaults stay.
 */
#include "ui/views/view_style.hpp"

#include "ui/toolkit/context.hpp"

namespace ui::views {

ViewStyle make_view_style() {
    ViewStyle v;
    if (const toolkit::Context* ctx = toolkit::current()) {
        v.title_family =
            theme::fonts_installed(*ctx) == true ? toolkit::text::Family::Strong : toolkit::text::Family::Proportional;
        v.palette = theme::palette_for(ctx->style());
    }
    return v;
}

}  // namespace ui::views
