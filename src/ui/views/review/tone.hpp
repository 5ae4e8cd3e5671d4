// The palette roles the review's texts are drawn in, named before a palette
// is at hand so that the pure models can say which one a text takes.
#pragma once

#include <cstdint>

namespace ui::views {

enum class Tone : std::uint8_t { Text, Weak, Accent, Danger };

}  // namespace ui::views
