// Palettes applied to the toolkit's styles, and the Korean font registered
// once per context.
#include "ui/theme/theme.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <span>

#include "ui/toolkit/text/atlas_builder.hpp"
#include "ui/toolkit/text/font_check.hpp"

namespace ui::theme {

using toolkit::text::Family;
using toolkit::text::FontDefinitions;
using toolkit::text::FontId;
using toolkit::Stroke;
using toolkit::text::TextStyle;
using toolkit::WidgetVisuals;

// Each slot is indexed by the TextStyle value cast to size_t. Only Monospace uses the Monospace
// family; the other four use Proportional at their own sizes.
toolkit::text::TextStyles text_styles() {
    toolkit::text::TextStyles t;
    t[static_cast<std::size_t>(TextStyle::Small)] = FontId{SMALL_SIZE, Family::Proportional};
    t[static_cast<std::size_t>(TextStyle::Body)] = FontId{BODY_SIZE, Family::Proportional};
    t[static_cast<std::size_t>(TextStyle::Button)] = FontId{BUTTON_SIZE, Family::Proportional};
    t[static_cast<std::size_t>(TextStyle::Heading)] = FontId{HEADING_SIZE, Family::Proportional};
    t[static_cast<std::size_t>(TextStyle::Monospace)] = FontId{MONOSPACE_SIZE, Family::Monospace};
    return t;
}

// Derived from the palette's soft stroke with FAINT_ALPHA applied, so it follows whichever palette
// is passed.
Color faint_background(const Palette& palette) { return palette.stroke_soft.with_alpha(FAINT_ALPHA); }

namespace {

// Rounding is always set to 6. Expansion changes only when one is given, so the noninteractive and
// open states keep the value the base visuals had.
void recolour(WidgetVisuals& w, Stroke border, Stroke text, Color fill, Color quiet, std::optional<float> expansion) {
    w.bg_stroke = border;
    w.fg_stroke = text;
    w.bg_fill = fill;
    w.weak_bg_fill = quiet;
    w.rounding = 6.0F;
    if (expansion) w.expansion = *expansion;
}

}  // namespace

// The visuals start from the toolkit's light or dark defaults and are assigned whole at the end.
// Any field not set here keeps the default of the chosen mode.
void apply(toolkit::Style& style, const Palette& p, bool dark) {
    style.text_styles = text_styles();

    toolkit::Spacing& sp = style.spacing;
    sp.item_spacing = {8.0F, 6.0F};
    sp.button_padding = {12.0F, 6.0F};
    sp.interact_size.y = 26.0F;
    sp.icon_width = 17.0F;
    sp.icon_width_inner = 9.0F;
    sp.icon_spacing = 6.0F;
    sp.scroll_bar_width = 8.0F;

    style.interaction.selectable_labels = false;

    toolkit::Visuals v = dark ? toolkit::Visuals::dark() : toolkit::Visuals::light();
    auto& w = v.widgets;
    // The noninteractive fill equals the background. Hover and press thicken the text stroke to
    // 1.5 and switch the border to the accent colour; press also thickens the border.
    recolour(w.noninteractive, {1.0F, p.stroke}, {1.0F, p.text}, p.background, p.background, std::nullopt);
    recolour(w.inactive, {1.0F, p.stroke}, {1.0F, p.text}, p.stroke, p.stroke_soft, 0.0F);
    recolour(w.hovered, {1.0F, p.accent}, {1.5F, p.text}, p.stroke, p.stroke, 0.0F);
    recolour(w.active, {1.5F, p.accent}, {1.5F, p.text}, p.stroke, p.stroke, 0.0F);
    recolour(w.open, {1.0F, p.stroke}, {1.0F, p.text}, p.stroke, p.stroke_soft, std::nullopt);
    v.window_stroke = {1.0F, p.stroke};
    v.selection.stroke = {1.0F, p.accent};
    v.selection.bg_fill = p.accent_soft;
    v.hyperlink_color = p.accent;
    v.faint_bg_color = faint_background(p);
    v.extreme_bg_color = p.inset;
    v.code_bg_color = p.inset;
    v.warn_fg_color = p.danger;
    v.error_fg_color = p.danger;
    v.window_fill = p.panel;
    v.panel_fill = p.background;
    v.striped = true;
    style.visuals = v;
}

// Built once, on the first call. It holds 7 proportional and 12 strong sizes, 19 entries in all; a
// size such as 13.5 appears in both families because the family differs.
const std::vector<FontId>& drawn_sizes() {
    static const std::vector<FontId> sizes = [] {
        std::vector<FontId> out;
        // Notes, hints, row values, step and button labels, subtitles.
        for (const float size : {11.5F, 12.5F, 13.0F, 13.5F, 15.0F, 18.0F, 19.0F}) {
            out.push_back(FontId{size, Family::Proportional});
        }
        // Titles, figures and emphasised labels.
        for (const float size : {11.5F, 12.0F, 13.5F, 14.0F, 15.0F, 18.0F, 19.0F, 20.0F, 21.0F, 22.0F, 24.0F, 34.0F}) {
            out.push_back(FontId{size, Family::Strong});
        }
        return out;
    }();
    return sizes;
}

// Sets both styles on every call, then hands the context every size the window draws.
void apply_both(toolkit::Context& ctx) {
    apply(ctx.light_style(), Palette::LIGHT, false);
    apply(ctx.dark_style(), Palette::DARK, true);
    ctx.set_known_sizes(drawn_sizes());
}

// None means no install has been tried in this context. True means the semibold face was
// installed; false means the install failed or installed the regular face alone.
std::optional<bool> fonts_installed(const toolkit::Context& ctx) { return ctx.temp_flag(FONTS_FLAG_ID); }

void record_fonts_installed(toolkit::Context& ctx, bool installed) { ctx.set_temp_flag(FONTS_FLAG_ID, installed); }

// Comparing the optional with true is false both for none and for false, so titles use Strong only
// after the semibold face is in.
toolkit::text::Family title_family(const toolkit::Context& ctx) {
    return fonts_installed(ctx) == true ? Family::Strong : Family::Proportional;
}

FontSource system_font_source() {
    // No system font collection here: fonts-nanum's two files stand for the
    // regular and the semibold face.
    return FontSource{FontSource::Kind::Pair, "/usr/share/fonts/truetype/nanum/NanumGothic.ttf",
                      "/usr/share/fonts/truetype/nanum/NanumGothicBold.ttf"};
}

// Returns none when the file cannot be opened or a read error occurs; partial data is then
// dropped.
std::optional<std::vector<unsigned char>> read_whole_file(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rbe"), &std::fclose);
    if (!f) return std::nullopt;
    // Read straight into a buffer of the file's size (a hint only: the file
    // may be shorter or longer by the time it is read).
    std::vector<unsigned char> bytes;
    struct stat st {};
    std::size_t want = 65536;
    // One byte past the reported size lets end of file show without growing the buffer. For a
    // 1000-byte file: the buffer holds 1001, the first read gets 1000, the second asks for 1 and
    // gets 0, and the result is resized to 1000.
    if (::fstat(::fileno(f.get()), &st) == 0 && st.st_size > 0) want = static_cast<std::size_t>(st.st_size) + 1;
    std::size_t used = 0;
    for (;;) {
        // Grows only when full: to want on the first pass (size 0), after that to double the
        // current size.
        if (bytes.size() - used == 0) bytes.resize(std::max(want, bytes.size() * 2));
        const std::size_t n = std::fread(bytes.data() + used, 1, bytes.size() - used, f.get());
        used += n;
        // A short count of zero means end of file or an error; ferror below tells the two apart.
        if (n == 0) break;
    }
    if (std::ferror(f.get()) != 0) return std::nullopt;
    bytes.resize(used);
    return bytes;
}


namespace {

using LoadFont = std::function<std::shared_ptr<const toolkit::text::FontBytes>(const std::string& path)>;

void install_loaded(toolkit::Context& ctx, const FontSource& source, const LoadFont& load) {
    // Any recorded value, true or false, stops a second attempt in the same context, so a failed
    // install is not retried either.
    if (fonts_installed(ctx).has_value()) return;

    auto bytes = load(source.regular);
    // An unusable regular face records false and leaves the context's fonts as they were.
    if (!bytes || !face_is_usable(bytes->view(), 0)) {
        record_fonts_installed(ctx, false);
        return;
    }
    const toolkit::text::FontData regular{bytes, 0};
    std::optional<toolkit::text::FontData> semibold;
    // A collection holds the semibold face as face 4 of the same bytes, taken only when it is
    // present and usable; a pair loads it from its own file.
    if (source.kind == FontSource::Kind::Collection) {
        if (collection_has_semibold(bytes->view()) && face_is_usable(bytes->view(), 4)) {
            semibold = toolkit::text::FontData{bytes, 4};
        }
    } else if (auto bold = load(source.semibold); bold && face_is_usable(bold->view(), 0)) {
        semibold = toolkit::text::FontData{bold, 0};
    }

    FontDefinitions defs = ctx.font_definitions();
    const std::string reg(REGULAR_FONT_NAME);
    defs.add_font(reg, regular);
    // The regular face leads Proportional and is placed at lowest priority in Monospace, so
    // Monospace keeps its own fonts ahead of it.
    defs.place(Family::Proportional, reg, FontDefinitions::Priority::Highest);
    defs.place(Family::Monospace, reg, FontDefinitions::Priority::Lowest);
    if (semibold) {
        const std::string bold(SEMIBOLD_FONT_NAME);
        // Strong gets the regular face at lowest priority and the semibold face at highest.
        defs.place(Family::Strong, reg, FontDefinitions::Priority::Lowest);
        defs.add_font(bold, *semibold);
        defs.place(Family::Strong, bold, FontDefinitions::Priority::Highest);
    }
    ctx.set_fonts(std::move(defs));
    // The flag records whether semibold went in. With the regular face alone it is false, so
    // titles fall back to Proportional, and the earlier check still prevents a retry.
    record_fonts_installed(ctx, semibold.has_value());
}

}  // namespace

// The system's font files are mapped, not read: most of their megabytes
// are outlines of glyphs never drawn.
void install_fonts(toolkit::Context& ctx) {
    // Each path becomes FontBytes through FontBytes::map.
    install_loaded(ctx, system_font_source(),
                   [](const std::string& path) { return toolkit::text::FontBytes::map(path.c_str()); });
}

// The callback's bytes are moved into shared FontBytes. A file it cannot read becomes a null
// pointer, which install_loaded treats like an unusable face.
void install_fonts(toolkit::Context& ctx, const FontSource& source, const ReadFile& read) {
    install_loaded(ctx, source, [&](const std::string& path) -> std::shared_ptr<const toolkit::text::FontBytes> {
        auto bytes = read(path);
        if (!bytes) return nullptr;
        return std::make_shared<const toolkit::text::FontBytes>(std::move(*bytes));
    });
}

}  // namespace ui::theme
