// The palette roles the review's and the guide's texts are drawn in, named
// before a palette is at hand so that the pure models can say which one a
// text takes.
#pragma once

#include <cstdint>

#include "ui/theme/theme.hpp"

namespace ui::views {

enum class Tone : std::uint8_t { Text, Weak, Accent, Danger };

constexpr theme::Color tone_colour(const theme::Palette& palette, Tone tone) {
    switch (tone) {
        case Tone::Text: return palette.text;
        case Tone::Weak: return palette.weak_text;
        case Tone::Accent: return palette.accent;
        case Tone::Danger: return palette.danger;
    }
    return palette.text;
}

}  // namespace ui::views
