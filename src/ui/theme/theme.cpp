// Palettes applied to the toolkit's styles, and the Korean font registered
// once per context.
#include "ui/theme/theme.hpp"

#include <sys/stat.h>

#include <stb/stb_truetype.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <span>

#include "ui/toolkit/text/atlas_builder.hpp"

namespace ui::theme {

using toolkit::Family;
using toolkit::FontDefinitions;
using toolkit::FontId;
using toolkit::Stroke;
using toolkit::TextStyle;
using toolkit::WidgetVisuals;

toolkit::TextStyles text_styles() {
    toolkit::TextStyles t;
    t[static_cast<std::size_t>(TextStyle::Small)] = FontId{SMALL_SIZE, Family::Proportional};
    t[static_cast<std::size_t>(TextStyle::Body)] = FontId{BODY_SIZE, Family::Proportional};
    t[static_cast<std::size_t>(TextStyle::Button)] = FontId{BUTTON_SIZE, Family::Proportional};
    t[static_cast<std::size_t>(TextStyle::Heading)] = FontId{HEADING_SIZE, Family::Proportional};
    t[static_cast<std::size_t>(TextStyle::Monospace)] = FontId{MONOSPACE_SIZE, Family::Monospace};
    return t;
}

Color faint_background(const Palette& palette) { return palette.stroke_soft.with_alpha(FAINT_ALPHA); }

namespace {

void recolour(WidgetVisuals& w, Stroke border, Stroke text, Color fill, Color quiet, std::optional<float> expansion) {
    w.bg_stroke = border;
    w.fg_stroke = text;
    w.bg_fill = fill;
    w.weak_bg_fill = quiet;
    w.rounding = 6.0F;
    if (expansion) w.expansion = *expansion;
}

}  // namespace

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

void apply_both(toolkit::Context& ctx) {
    apply(ctx.light_style(), Palette::LIGHT, false);
    apply(ctx.dark_style(), Palette::DARK, true);
    ctx.set_known_sizes(drawn_sizes());
}

std::optional<bool> fonts_installed(const toolkit::Context& ctx) { return ctx.temp_flag(FONTS_FLAG_ID); }

void record_fonts_installed(toolkit::Context& ctx, bool installed) { ctx.set_temp_flag(FONTS_FLAG_ID, installed); }

toolkit::Family title_family(const toolkit::Context& ctx) {
    return fonts_installed(ctx) == true ? Family::Strong : Family::Proportional;
}

FontSource system_font_source() {
    // No system font collection here: fonts-nanum's two files stand for the
    // regular and the semibold face.
    return FontSource{FontSource::Kind::Pair, "/usr/share/fonts/truetype/nanum/NanumGothic.ttf",
                      "/usr/share/fonts/truetype/nanum/NanumGothicBold.ttf"};
}

std::optional<std::vector<unsigned char>> read_whole_file(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rbe"), &std::fclose);
    if (!f) return std::nullopt;
    // Read straight into a buffer of the file's size (a hint only: the file
    // may be shorter or longer by the time it is read).
    std::vector<unsigned char> bytes;
    struct stat st {};
    std::size_t want = 65536;
    if (::fstat(::fileno(f.get()), &st) == 0 && st.st_size > 0) want = static_cast<std::size_t>(st.st_size) + 1;
    std::size_t used = 0;
    for (;;) {
        if (bytes.size() - used == 0) bytes.resize(std::max(want, bytes.size() * 2));
        const std::size_t n = std::fread(bytes.data() + used, 1, bytes.size() - used, f.get());
        used += n;
        if (n == 0) break;
    }
    if (std::ferror(f.get()) != 0) return std::nullopt;
    bytes.resize(used);
    return bytes;
}

namespace {

std::uint32_t be32(std::span<const unsigned char> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
           static_cast<std::uint32_t>(b[at + 2]) << 8 | static_cast<std::uint32_t>(b[at + 3]);
}
std::uint16_t be16(std::span<const unsigned char> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

// Whether [at, at + len) lies inside the bytes, without overflow.
bool inside(std::span<const unsigned char> b, std::uint64_t at, std::uint64_t len) {
    return at <= b.size() && len <= b.size() - at;
}

struct Table {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

std::optional<Table> find_table(std::span<const unsigned char> b, std::uint32_t font, std::string_view tag) {
    const std::uint16_t count = be16(b, font + 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t rec = font + 12 + 16 * static_cast<std::size_t>(i);
        if (std::string_view(reinterpret_cast<const char*>(&b[rec]), 4) == tag) {
            return Table{be32(b, rec + 8), be32(b, rec + 12)};
        }
    }
    return std::nullopt;
}

// The character map's encoding records and the subtables the rasteriser
// may read (formats 4, 6, 12, 13: their headers and arrays).
bool cmap_is_sound(std::span<const unsigned char> b, Table cmap) {
    if (cmap.length < 4) return false;
    const std::uint16_t n = be16(b, cmap.offset + 2);
    if (4 + 8 * static_cast<std::uint64_t>(n) > cmap.length) return false;
    for (std::uint16_t i = 0; i < n; ++i) {
        const std::uint64_t sub = static_cast<std::uint64_t>(cmap.offset) + be32(b, cmap.offset + 4 + 8 * i + 4);
        if (!inside(b, sub, 4)) return false;
        const std::uint16_t format = be16(b, sub);
        std::uint64_t need = 0;
        switch (format) {
            case 0: need = 6 + 256; break;
            case 4: {
                if (!inside(b, sub, 14)) return false;
                const std::uint64_t segs2 = be16(b, sub + 6);
                need = 14 + segs2 * 4 + 2;  // end codes, pad, start codes, deltas, range offsets
                break;
            }
            case 6: {
                if (!inside(b, sub, 10)) return false;
                need = 10 + 2 * static_cast<std::uint64_t>(be16(b, sub + 8));
                break;
            }
            case 12:
            case 13: {
                if (!inside(b, sub, 16)) return false;
                need = 16 + 12 * static_cast<std::uint64_t>(be32(b, sub + 12));
                break;
            }
            default: need = 4; break;  // the rasteriser ignores other formats
        }
        if (!inside(b, sub, need)) return false;
    }
    return true;
}

// Every glyph location names a range inside the glyph table.
bool locations_are_sound(std::span<const unsigned char> b, Table loca, Table glyf, Table head, Table maxp) {
    if (head.length < 54 || maxp.length < 6) return false;
    const bool long_offsets = be16(b, head.offset + 50) != 0;
    const std::uint64_t glyphs = be16(b, maxp.offset + 4);
    const std::uint64_t entry = long_offsets ? 4 : 2;
    if ((glyphs + 1) * entry > loca.length) return false;
    std::uint64_t previous = 0;
    for (std::uint64_t g = 0; g <= glyphs; ++g) {
        const std::size_t at = loca.offset + g * entry;
        const std::uint64_t off = long_offsets ? be32(b, at) : static_cast<std::uint64_t>(be16(b, at)) * 2;
        if (off > glyf.length || off < previous) return false;
        previous = off;
    }
    return true;
}

}  // namespace

bool collection_has_semibold(std::span<const unsigned char> bytes) {
    return bytes.size() >= 12 && bytes[0] == 't' && bytes[1] == 't' && bytes[2] == 'c' && bytes[3] == 'f' &&
           be32(bytes, 8) > 4;
}

bool face_is_usable(std::span<const unsigned char> b, int face) {
    if (face < 0 || b.size() < 12) return false;
    std::uint64_t font = 0;
    if (b[0] == 't' && b[1] == 't' && b[2] == 'c' && b[3] == 'f') {
        // The atlas finds a face only in a collection of version 1 or 2.
        const std::uint32_t header_version = be32(b, 4);
        if (header_version != 0x00010000 && header_version != 0x00020000) return false;
        const std::uint64_t faces = be32(b, 8);
        if (static_cast<std::uint64_t>(face) >= faces || !inside(b, 12, 4 * faces)) return false;
        font = be32(b, 12 + 4 * static_cast<std::size_t>(face));
    } else if (face != 0) {
        return false;
    }
    if (!inside(b, font, 12)) return false;
    const std::uint32_t version = be32(b, font);
    if (version != 0x00010000 && version != 0x4F54544F /* OTTO */ && version != 0x74727565 /* true */) return false;
    const std::uint16_t count = be16(b, font + 4);
    if (!inside(b, font + 12, 16 * static_cast<std::uint64_t>(count))) return false;
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::size_t rec = font + 12 + 16 * static_cast<std::size_t>(i);
        if (!inside(b, be32(b, rec + 8), be32(b, rec + 12))) return false;
    }
    const auto cmap = find_table(b, static_cast<std::uint32_t>(font), "cmap");
    const auto head = find_table(b, static_cast<std::uint32_t>(font), "head");
    const auto hhea = find_table(b, static_cast<std::uint32_t>(font), "hhea");
    const auto hmtx = find_table(b, static_cast<std::uint32_t>(font), "hmtx");
    const auto maxp = find_table(b, static_cast<std::uint32_t>(font), "maxp");
    if (!cmap || !head || !hhea || !hmtx || !maxp) return false;
    if (hhea->length < 36 || !cmap_is_sound(b, *cmap)) return false;
    // Glyphs past the long metrics read a trailing array of side bearings.
    if (maxp->length < 6) return false;
    const std::uint64_t metrics = be16(b, hhea->offset + 34);
    const std::uint64_t glyphs = be16(b, maxp->offset + 4);
    const std::uint64_t bearings = glyphs > metrics ? glyphs - metrics : 0;
    if (metrics == 0 || metrics * 4 + bearings * 2 > hmtx->length) return false;
    const auto loca = find_table(b, static_cast<std::uint32_t>(font), "loca");
    const auto glyf = find_table(b, static_cast<std::uint32_t>(font), "glyf");
    // TrueType outlines only, with sound glyph locations.
    if (!loca || !glyf || !locations_are_sound(b, *loca, *glyf, *head, *maxp)) return false;
    stbtt_fontinfo info;
    if (stbtt_InitFont(&info, b.data(), static_cast<int>(font)) == 0) return false;
    // The table layout is sound; the rasteriser itself must open the face
    // too, or the face counts as unusable and takes the fallback.
    return toolkit::freetype_opens(b, face);
}

namespace {

using LoadFont = std::function<std::shared_ptr<const toolkit::FontBytes>(const std::string& path)>;

void install_loaded(toolkit::Context& ctx, const FontSource& source, const LoadFont& load) {
    if (fonts_installed(ctx).has_value()) return;

    auto bytes = load(source.regular);
    if (!bytes || !face_is_usable(bytes->view(), 0)) {
        record_fonts_installed(ctx, false);
        return;
    }
    const toolkit::FontData regular{bytes, 0};
    std::optional<toolkit::FontData> semibold;
    if (source.kind == FontSource::Kind::Collection) {
        if (collection_has_semibold(bytes->view()) && face_is_usable(bytes->view(), 4)) {
            semibold = toolkit::FontData{bytes, 4};
        }
    } else if (auto bold = load(source.semibold); bold && face_is_usable(bold->view(), 0)) {
        semibold = toolkit::FontData{bold, 0};
    }

    FontDefinitions defs = ctx.font_definitions();
    const std::string reg(REGULAR_FONT_NAME);
    defs.add_font(reg, regular);
    defs.place(Family::Proportional, reg, FontDefinitions::Priority::Highest);
    defs.place(Family::Monospace, reg, FontDefinitions::Priority::Lowest);
    if (semibold) {
        const std::string bold(SEMIBOLD_FONT_NAME);
        defs.place(Family::Strong, reg, FontDefinitions::Priority::Lowest);
        defs.add_font(bold, *semibold);
        defs.place(Family::Strong, bold, FontDefinitions::Priority::Highest);
    }
    ctx.set_fonts(std::move(defs));
    record_fonts_installed(ctx, semibold.has_value());
}

}  // namespace

// The system's font files are mapped, not read: most of their megabytes
// are outlines of glyphs never drawn.
void install_fonts(toolkit::Context& ctx) {
    install_loaded(ctx, system_font_source(), [](const std::string& path) { return toolkit::FontBytes::map(path.c_str()); });
}

void install_fonts(toolkit::Context& ctx, const FontSource& source, const ReadFile& read) {
    install_loaded(ctx, source, [&](const std::string& path) -> std::shared_ptr<const toolkit::FontBytes> {
        auto bytes = read(path);
        if (!bytes) return nullptr;
        return std::make_shared<const toolkit::FontBytes>(std::move(*bytes));
    });
}

}  // namespace ui::theme
