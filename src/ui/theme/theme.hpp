// The window's look: the two palettes of 13 colours, how they recolour the
// toolkit's light and dark styles, and the Korean fonts registered once per
// toolkit context.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/toolkit/context.hpp"
#include "ui/toolkit/text/fonts.hpp"
#include "ui/toolkit/style.hpp"
#include "ui/toolkit/text/font_check.hpp"

namespace ui::theme {

using toolkit::Color;

// 13 opaque colours, named by role; P0 to P12 in this order.
struct Palette {
    Color background;   // P0  central and header panels, non-interactive fills
    Color panel;        // P1  raised surfaces: dialogs, the confirmation list
    Color inset;        // P2  side panel and bottom bar, text fields, code
    Color text;         // P3
    Color weak_text;    // P4  captions, hints, secondary figures
    Color accent;       // P5  primary buttons, hover borders, links, current step
    Color on_accent;    // P6  text on accent fills
    Color accent_soft;  // P7  selection fill, dry-run banner, test-home badge
    Color danger;       // P8  danger buttons, warning and error text
    Color on_danger;    // P9  text on danger fills
    Color danger_soft;  // P10 notice and error banners
    Color stroke;       // P11 borders, fills of inactive widgets
    Color stroke_soft;  // P12 quiet fills, base of the faint background

    static constexpr std::size_t SIZE = 13;
    // The colours P0 to P12 in order.
    constexpr std::array<Color, SIZE> all() const {
        return {background, panel,  inset,     text,        weak_text,   accent,     on_accent,
                accent_soft, danger, on_danger, danger_soft, stroke,      stroke_soft};
    }
    // The colour numbered `n` (P0 to P12).
    constexpr Color operator[](std::size_t n) const { return all().at(n); }

    static const Palette LIGHT;
    static const Palette DARK;
    constexpr bool operator==(const Palette&) const = default;
};

namespace detail {
constexpr Color hex(std::uint32_t rgb) {
    return Color{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                 static_cast<std::uint8_t>(rgb), 255};
}
}  // namespace detail

inline constexpr Palette Palette::LIGHT{
    detail::hex(0xf6f5f2), detail::hex(0xfdfcfa), detail::hex(0xeeece6), detail::hex(0x1c1d1f),
    detail::hex(0x5e5f5c), detail::hex(0x2f6b4f), detail::hex(0xf6f5f2), detail::hex(0xd8e6dd),
    detail::hex(0xc2410c), detail::hex(0xfff8f3), detail::hex(0xf6e2d7), detail::hex(0xd9d4c7),
    detail::hex(0xe8e5dc),
};
inline constexpr Palette Palette::DARK{
    detail::hex(0x191a1b), detail::hex(0x222425), detail::hex(0x131415), detail::hex(0xecebe7),
    detail::hex(0xa6a5a0), detail::hex(0x6fcf97), detail::hex(0x102419), detail::hex(0x23382c),
    detail::hex(0xf2845c), detail::hex(0x2a1208), detail::hex(0x3f251b), detail::hex(0x3a3b3d),
    detail::hex(0x2a2b2d),
};

// The palette matching the style in force (the dark-mode flag of its visuals).
inline const Palette& palette_for(const toolkit::Style& style) {
    return style.visuals.dark_mode ? Palette::DARK : Palette::LIGHT;
}

// The theme's five text styles.
inline constexpr float SMALL_SIZE = 12.0F;
inline constexpr float BODY_SIZE = 14.0F;
inline constexpr float BUTTON_SIZE = 14.0F;
inline constexpr float HEADING_SIZE = 22.0F;
inline constexpr float MONOSPACE_SIZE = 13.0F;
toolkit::text::TextStyles text_styles();

// The faint background (alternate table rows): P12 at alpha 140/255. ImGui
// blends straight alpha, so this is P12's colour itself; premultiplied it
// gives P12 × 0.55.
inline constexpr std::uint8_t FAINT_ALPHA = 140;
Color faint_background(const Palette& palette);

// Rewrites the style: text styles, spacing, non-selectable labels, and the
// visuals rebuilt from the toolkit's light or dark defaults and recoloured.
void apply(toolkit::Style& style, const Palette& palette, bool dark);

// Every size the views draw text in besides the text styles, in the
// family they ask for (the strong one falls back to the proportional family
// where it does not exist). Known up front, the atlas bakes them before the
// first frame; a size missing here is still baked, one frame later.
const std::vector<toolkit::text::FontId>& drawn_sizes();

// The light palette on the light style, the dark one on the dark style, and
// the sizes the views draw in made known to the atlas.
void apply_both(toolkit::Context& ctx);

// The fonts flag under "vorlix-fonts-installed": absent until fonts were
// installed in the context; true exactly when "vorlix-strong" exists.
inline constexpr std::string_view FONTS_FLAG_ID = "vorlix-fonts-installed";
std::optional<bool> fonts_installed(const toolkit::Context& ctx);
void record_fonts_installed(toolkit::Context& ctx, bool installed);

// The title family: strong when the fonts flag reads true.
toolkit::text::Family title_family(const toolkit::Context& ctx);

// Where the system's Korean font comes from. On a system with one font
// collection both faces come from the collection (face 0 regular, face 4
// semibold when it has more than four faces); here the regular and the
// semibold face are two files.
struct FontSource {
    enum class Kind : std::uint8_t { Collection, Pair };
    Kind kind = Kind::Pair;
    std::string regular;   // the collection, or the regular file
    std::string semibold;  // Pair only
};
FontSource system_font_source();

inline constexpr std::string_view REGULAR_FONT_NAME = "vorlix-sd-gothic";
inline constexpr std::string_view SEMIBOLD_FONT_NAME = "vorlix-sd-gothic-semibold";

// Reads a whole file; none when it cannot be read.
using ReadFile = std::function<std::optional<std::vector<unsigned char>>(const std::string& path)>;
std::optional<std::vector<unsigned char>> read_whole_file(const std::string& path);

// The font-file checks live with the fonts in the toolkit; the theme
// applies them to the system's Korean font.
using toolkit::text::collection_has_semibold;
using toolkit::text::face_is_usable;

// Registers the Korean font at most once per context (the fonts flag says
// whether it ran). An unreadable or unusable file registers nothing for it.
void install_fonts(toolkit::Context& ctx);
void install_fonts(toolkit::Context& ctx, const FontSource& source, const ReadFile& read);

}  // namespace ui::theme
