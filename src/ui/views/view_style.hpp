// The look handed to every view: the title family and the palette that
// matches the style in force for this frame.
#pragma once

#include "ui/theme/theme.hpp"
#include "ui/toolkit/text/fonts.hpp"

namespace ui::views {

struct ViewStyle {
    toolkit::text::Family title_family = toolkit::text::Family::Proportional;
    theme::Palette palette = theme::Palette::LIGHT;
};

// From the current toolkit context: the strong family when its fonts flag
// reads true, and the dark palette when the dark style is in force. Without
// a current context: the proportional family and the light palette.
ViewStyle make_view_style();

}  // namespace ui::views
