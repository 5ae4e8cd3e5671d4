// The palettes, the recoloured styles, the fonts flag over synthetic font
// files, and the atlas those fonts bake into.
#include "ui/theme/theme.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ui/theme/font_damage.hpp"
#include "ui/theme/font_files.hpp"
#include "support/testutil.hpp"
#include "ui/toolkit/text/atlas_builder.hpp"
#include "ui/toolkit/headless.hpp"
#include "ui/views/drawn_text.hpp"
#include "ui/views/layout.hpp"

namespace {

using ui::theme::Color;
using ui::theme::FontSource;
using ui::theme::Palette;
using ui::toolkit::text::Family;

using font_files::DEJAVU;
using font_files::NANUM;
using font_files::NANUM_BOLD;

// Formats only the red, green and blue channels as lowercase "#rrggbb" and drops alpha, so for
// example Color{255, 0, 16} gives "#ff0010"; the 8-byte buffer holds the seven characters and the
// terminating NUL.
std::string hex(Color c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
    return buf;
}

// A read failure is recorded as a non-fatal test failure and an empty vector is returned, so
// callers that ASSERT_FALSE(empty()) stop there instead of working on nothing.
std::vector<unsigned char> file_bytes(const char* path) {
    auto bytes = ui::theme::read_whole_file(path);
    if (!bytes) ADD_FAILURE() << "cannot read " << path;
    return bytes.value_or(std::vector<unsigned char>{});
}

// Writes `v` big-endian, the byte order of font headers; for example 0x00010000 at offset 4 leaves
// the bytes 00 01 00 00 at offsets 4 to 7.
void put32(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<unsigned char>(v >> 24);
    b[at + 1] = static_cast<unsigned char>(v >> 16);
    b[at + 2] = static_cast<unsigned char>(v >> 8);
    b[at + 3] = static_cast<unsigned char>(v);
}

// A collection of `faces` faces, all of them the given single font, whose
// table offsets are moved to where it sits in the collection.
std::vector<unsigned char> collection_of(const std::vector<unsigned char>& ttf, std::uint32_t faces) {
    // The collection header is the 12 bytes of tag, version and count, plus one 4-byte offset per
    // face; `at` rounds that up to a 4-byte boundary, and since 12 + 4·faces is already a multiple
    // of four, five faces give 32 for both.
    const std::size_t header = 12 + 4 * static_cast<std::size_t>(faces);
    const std::size_t at = (header + 3) / 4 * 4;
    std::vector<unsigned char> out(at, 0);
    out[0] = 't';
    out[1] = 't';
    out[2] = 'c';
    out[3] = 'f';
    put32(out, 4, 0x00010000);
    put32(out, 8, faces);
    // Every face's offset points at the one copy of the font at `at`, so all faces share the same
    // tables.
    for (std::uint32_t i = 0; i < faces; ++i) put32(out, 12 + 4 * i, static_cast<std::uint32_t>(at));
    out.insert(out.end(), ttf.begin(), ttf.end());
    // The font's table count is the big-endian 16-bit field at bytes 4 and 5 of its own offset
    // table, read after the append so the indices are relative to `at`.
    const std::size_t tables = static_cast<std::size_t>(out[at + 4] << 8 | out[at + 5]);
    for (std::size_t i = 0; i < tables; ++i) {
        // Table records begin 12 bytes into the font's offset table and are 16 bytes each; +8
        // skips the tag and checksum to reach the offset word.
        const std::size_t rec = at + 12 + 16 * i + 8;
        const std::uint32_t off = static_cast<std::uint32_t>(out[rec]) << 24 | out[rec + 1] << 16 |
                                  out[rec + 2] << 8 | out[rec + 3];
        // In a single font the offsets count from its first byte, but in a collection they count
        // from the collection's start, so each one is shifted by `at`; with five faces a table at
        // 0x1000 moves to 0x1020.
        put32(out, rec, off + static_cast<std::uint32_t>(at));
    }
    return out;
}

// Serves files from memory and counts the reads of each path.
struct FakeFiles {
    // Maps each path to the bytes served for it; a path absent here reads as a missing file.
    std::map<std::string, std::vector<unsigned char>> files;
    // Counts every request per path, including requests for paths that are not in `files`.
    std::map<std::string, int> reads;

    // The returned reader captures `this`, so this FakeFiles must outlive every use of it. The
    // count is raised before the lookup, so failed reads are counted too.
    ui::theme::ReadFile reader() {
        return [this](const std::string& path) -> std::optional<std::vector<unsigned char>> {
            ++reads[path];
            const auto it = files.find(path);
            if (it == files.end()) return std::nullopt;
            return it->second;
        };
    }
};

// A font file is mapped whole, byte for byte as it reads, or not at all:
// a missing file, an empty one and a folder give no bytes (and the face
// then counts as missing).
TEST(FontBytes, AFontFileIsMappedWholeOrNotAtAll) {
    testutil::TempDir dir("vorlix-font-map-");
    // Creates a zero-length file and closes it at once; the "e" in the mode is glibc's
    // close-on-exec flag.
    std::fclose(std::fopen((dir / "empty.ttf").c_str(), "we"));
    const auto read = ui::theme::read_whole_file(NANUM);
    ASSERT_TRUE(read.has_value());
    const auto mapped = ui::toolkit::text::FontBytes::map(NANUM);
    ASSERT_NE(mapped, nullptr);
    // A mapped file must match, byte for byte, the same file read whole.
    EXPECT_TRUE(std::ranges::equal(mapped->view(), *read));
    // Three inputs that must all map to nothing: a path that does not exist, a zero-length file
    // and a directory.
    for (const std::string& path : {dir / "missing.ttf", dir / "empty.ttf", dir.path()}) {
        EXPECT_EQ(ui::toolkit::text::FontBytes::map(path.c_str()), nullptr) << path;
    }
}

TEST(Palette, HoldsTheThirteenColoursOfBothThemesInOrder) {
    const std::vector<std::string> light = {"#f6f5f2", "#fdfcfa", "#eeece6", "#1c1d1f", "#5e5f5c", "#2f6b4f", "#f6f5f2",
                                            "#d8e6dd", "#c2410c", "#fff8f3", "#f6e2d7", "#d9d4c7", "#e8e5dc"};
    const std::vector<std::string> dark = {"#191a1b", "#222425", "#131415", "#ecebe7", "#a6a5a0", "#6fcf97", "#102419",
                                           "#23382c", "#f2845c", "#2a1208", "#3f251b", "#3a3b3d", "#2a2b2d"};
    // Each of the SIZE slots is compared by its "#rrggbb" form in both themes, and each colour
    // must be fully opaque.
    for (std::size_t i = 0; i < Palette::SIZE; ++i) {
        EXPECT_EQ(hex(Palette::LIGHT[i]), light[i]) << "P" << i;
        EXPECT_EQ(hex(Palette::DARK[i]), dark[i]) << "P" << i;
        EXPECT_EQ(Palette::LIGHT[i].a, 255);
        EXPECT_EQ(Palette::DARK[i].a, 255);
    }
    // The named members are the same values as the indexed slots: accent is slot 5 and stroke_soft
    // is slot 12.
    EXPECT_EQ(Palette::LIGHT.accent, Palette::LIGHT[5]);
    EXPECT_EQ(Palette::DARK.stroke_soft, Palette::DARK[12]);
}

TEST(Theme, FaintBackgroundPremultipliedGivesP12TimesFiftyFivePercent) {
    struct Case {
        const Palette* palette;
        int r, g, b;
    };
    // Each case gives the expected premultiplied red, green and blue for one palette.
    for (const Case& c : {Case{&Palette::LIGHT, 128, 126, 121}, Case{&Palette::DARK, 23, 24, 25}}) {
        const Color faint = ui::theme::faint_background(*c.palette);
        // An alpha of 140 is 55% of 255 (140.25) rounded down.
        EXPECT_EQ(faint.a, 140);
        // Premultiplies one channel by alpha/255 and rounds; the tolerance of 1 below absorbs the
        // difference between 140/255 and exactly 55%.
        const auto pre = [&](std::uint8_t v) { return static_cast<int>(std::lround(v * faint.a / 255.0)); };
        EXPECT_LE(std::abs(pre(faint.r) - c.r), 1);
        EXPECT_LE(std::abs(pre(faint.g) - c.g), 1);
        EXPECT_LE(std::abs(pre(faint.b) - c.b), 1);
    }
}

TEST(Theme, ApplySetsSpacingTextStylesAndWidgetColours) {
    ui::toolkit::Style s = ui::toolkit::Style::light();
    // The light palette is applied with dark mode off, over a style that starts as the toolkit's
    // light default.
    ui::theme::apply(s, Palette::LIGHT, false);
    const Palette& p = Palette::LIGHT;
    EXPECT_EQ(s.spacing.item_spacing, (ui::toolkit::Vec2{8, 6}));
    EXPECT_EQ(s.spacing.button_padding, (ui::toolkit::Vec2{12, 6}));
    EXPECT_EQ(s.spacing.interact_size.y, 26.0F);
    // Only the height of interact_size is set; its width must stay at the Spacing default.
    EXPECT_EQ(s.spacing.interact_size.x, ui::toolkit::Spacing{}.interact_size.x);
    EXPECT_EQ(s.spacing.icon_width, 17.0F);
    EXPECT_EQ(s.spacing.icon_width_inner, 9.0F);
    EXPECT_EQ(s.spacing.icon_spacing, 6.0F);
    EXPECT_EQ(s.spacing.scroll_bar_width, 8.0F);
    EXPECT_FALSE(s.interaction.selectable_labels);

    using TS = ui::toolkit::text::TextStyle;
    // The expected size and family for each text style; only Monospace uses its own family, at 13.
    const std::vector<std::pair<TS, ui::toolkit::text::FontId>> styles = {
        {TS::Small, {12, Family::Proportional}},  {TS::Body, {14, Family::Proportional}},
        {TS::Button, {14, Family::Proportional}}, {TS::Heading, {22, Family::Proportional}},
        {TS::Monospace, {13, Family::Monospace}},
    };
    for (const auto& [style, id] : styles) EXPECT_EQ(ui::toolkit::text::font_of(s.text_styles, style), id);

    const auto& w = s.visuals.widgets;
    // Each row holds one widget state's expected border width and colour, text stroke width, fill
    // and weak fill.
    struct Row {
        const ui::toolkit::WidgetVisuals* v;
        float border;
        Color border_c;
        float text;
        Color fill, quiet;
    };
    // Hovered and active states take an accent border and a 1.5 text stroke, and active also
    // thickens its border; inactive and open share the stroke_soft weak fill.
    for (const Row& r : {Row{&w.noninteractive, 1.0F, p.stroke, 1.0F, p.background, p.background},
                         Row{&w.inactive, 1.0F, p.stroke, 1.0F, p.stroke, p.stroke_soft},
                         Row{&w.hovered, 1.0F, p.accent, 1.5F, p.stroke, p.stroke},
                         Row{&w.active, 1.5F, p.accent, 1.5F, p.stroke, p.stroke},
                         Row{&w.open, 1.0F, p.stroke, 1.0F, p.stroke, p.stroke_soft}}) {
        EXPECT_EQ(r.v->bg_stroke, (ui::toolkit::Stroke{r.border, r.border_c}));
        // Whatever the state, the text stroke colour is always the palette's text colour.
        EXPECT_EQ(r.v->fg_stroke, (ui::toolkit::Stroke{r.text, p.text}));
        EXPECT_EQ(r.v->bg_fill, r.fill);
        EXPECT_EQ(r.v->weak_bg_fill, r.quiet);
        EXPECT_EQ(r.v->rounding, 6.0F);
    }
    // Expansion is zeroed for three states, while noninteractive and open keep the toolkit's light
    // defaults.
    EXPECT_EQ(w.inactive.expansion, 0.0F);
    EXPECT_EQ(w.hovered.expansion, 0.0F);
    EXPECT_EQ(w.active.expansion, 0.0F);
    EXPECT_EQ(w.noninteractive.expansion, ui::toolkit::Visuals::light().widgets.noninteractive.expansion);
    EXPECT_EQ(w.open.expansion, ui::toolkit::Visuals::light().widgets.open.expansion);

    const auto& v = s.visuals;
    EXPECT_FALSE(v.dark_mode);
    EXPECT_EQ(v.window_stroke, (ui::toolkit::Stroke{1.0F, p.stroke}));
    EXPECT_EQ(v.selection.stroke, (ui::toolkit::Stroke{1.0F, p.accent}));
    EXPECT_EQ(v.selection.bg_fill, p.accent_soft);
    EXPECT_EQ(v.hyperlink_color, p.accent);
    EXPECT_EQ(v.extreme_bg_color, p.inset);
    EXPECT_EQ(v.code_bg_color, p.inset);
    EXPECT_EQ(v.warn_fg_color, p.danger);
    EXPECT_EQ(v.error_fg_color, p.danger);
    EXPECT_EQ(v.window_fill, p.panel);
    EXPECT_EQ(v.panel_fill, p.background);
    EXPECT_TRUE(v.striped);
}

TEST(Theme, ApplyStartsFromTheThemesDefaultsWhateverTheStyleHeld) {
    for (const bool dark : {false, true}) {
        const Palette& p = dark ? Palette::DARK : Palette::LIGHT;
        ui::toolkit::Style fresh = ui::toolkit::Style::light();
        ui::theme::apply(fresh, p, dark);
        ui::toolkit::Style used = ui::toolkit::Style::dark();
        // Dirties `used` with the opposite theme before applying the theme under test.
        ui::theme::apply(used, Palette::DARK, !dark);  // the other theme first
        // This field is one that apply leaves at the theme default, so the equality below holds
        // only if apply rebuilds from the defaults instead of patching what the style held.
        used.visuals.widgets.noninteractive.expansion = 9.0F;
        ui::theme::apply(used, p, dark);
        // Compares the whole Style, not selected fields.
        EXPECT_EQ(used, fresh) << "dark " << dark;
        EXPECT_EQ(fresh.visuals.dark_mode, dark);
        const auto base = dark ? ui::toolkit::Visuals::dark() : ui::toolkit::Visuals::light();
        // weak_text_color is not written by apply, so it must equal the base visuals of the chosen
        // theme.
        EXPECT_EQ(fresh.visuals.weak_text_color, base.weak_text_color);
    }
}

TEST(Theme, ApplyBothPutsEachPaletteOnItsStyleAndSystemFollowsLight) {
    ui::toolkit::Context ctx;
    ui::theme::apply_both(ctx);
    // palette_for must return the very palette object, compared by address, for each style
    // apply_both filled.
    EXPECT_EQ(&ui::theme::palette_for(ctx.light_style()), &Palette::LIGHT);
    EXPECT_EQ(&ui::theme::palette_for(ctx.dark_style()), &Palette::DARK);
    // Under the System preference this context resolves to the light style.
    ctx.set_theme_preference(ui::toolkit::ThemePreference::System);
    EXPECT_FALSE(ctx.style().visuals.dark_mode);
    ctx.set_theme_preference(ui::toolkit::ThemePreference::Dark);
    EXPECT_TRUE(ctx.style().visuals.dark_mode);
    ctx.set_theme_preference(ui::toolkit::ThemePreference::Light);
    EXPECT_FALSE(ctx.style().visuals.dark_mode);
}

TEST(Fonts, CollectionRuleNeedsMoreThanFourFaces) {
    // Builds a buffer of at least 12 bytes, writes the 4-byte tag and the face count at offset 8,
    // then cuts it to `size`; a size of 11 therefore cuts into the count field.
    const auto header = [](std::string magic, std::uint32_t faces, std::size_t size) {
        std::vector<unsigned char> b(std::max<std::size_t>(size, 12), 0);
        for (std::size_t i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(magic[i]);
        put32(b, 8, faces);
        b.resize(size);
        return b;
    };
    struct Case {
        std::string magic;
        std::uint32_t faces;
        std::size_t size;
        bool semibold;
    };
    // Five faces pass and four do not, so the rule needs more than four; a count of 0xffffffff
    // still passes because only the count is checked, while a short buffer, another tag or a tag
    // differing only in case all fail.
    for (const Case& c : {Case{"ttcf", 5, 12, true}, Case{"ttcf", 4, 12, false}, Case{"ttcf", 0xffffffff, 64, true},
                          Case{"ttcf", 5, 11, false}, Case{"OTTO", 5, 12, false}, Case{"ttcF", 5, 12, false}}) {
        EXPECT_EQ(ui::theme::collection_has_semibold(header(c.magic, c.faces, c.size)), c.semibold)
            << c.magic << " " << c.faces << " " << c.size;
    }
}

TEST(Fonts, TruncatedOrOddFontFilesAreUnusable) {
    const auto ttf = file_bytes(DEJAVU);
    ASSERT_FALSE(ttf.empty());
    // A single font has only face 0, so index 1 is refused.
    EXPECT_TRUE(ui::theme::face_is_usable(ttf, 0));
    EXPECT_FALSE(ui::theme::face_is_usable(ttf, 1));
    // Every cut is refused, down to a single missing final byte.
    for (const std::size_t len : {std::size_t{0}, std::size_t{11}, std::size_t{12}, std::size_t{100},
                                  std::size_t{1000}, ttf.size() / 2, ttf.size() - 1}) {
        const std::vector<unsigned char> cut(ttf.begin(), ttf.begin() + static_cast<std::ptrdiff_t>(len));
        EXPECT_FALSE(ui::theme::face_is_usable(cut, 0)) << "cut at " << len;
    }
    std::vector<unsigned char> junk(4096, 0xAB);
    EXPECT_FALSE(ui::theme::face_is_usable(junk, 0));
    // In a five-face collection indices 0 to 4 are usable and 5 is out of range.
    const auto ttc = collection_of(ttf, 5);
    EXPECT_TRUE(ui::theme::face_is_usable(ttc, 0));
    EXPECT_TRUE(ui::theme::face_is_usable(ttc, 4));
    EXPECT_FALSE(ui::theme::face_is_usable(ttc, 5));
    // A collection that claims more faces than its offset list holds.
    std::vector<unsigned char> liar(ttc.begin(), ttc.begin() + 12);
    put32(liar, 8, 1000);
    EXPECT_FALSE(ui::theme::face_is_usable(liar, 0));
    // A collection header of a version the rasteriser does not know: the
    // atlas could not find any of its faces and would stop the program.
    for (const std::uint32_t version : {0u, 0x00030000u, 0xFFFFFFFFu}) {
        auto odd = ttc;
        put32(odd, 4, version);
        EXPECT_FALSE(ui::theme::face_is_usable(odd, 0)) << std::hex << version;
    }
    auto second = ttc;
    // Version 2.0 is accepted like 1.0, and its last face must still be usable.
    put32(second, 4, 0x00020000);
    EXPECT_TRUE(ui::theme::face_is_usable(second, 4));
    // Outlines in CFF data instead of a glyph table: the rasteriser reads
    // them trusting every offset and stops the program on odd ones.
    auto cff = ttf;
    // Renames the glyf table record to "CFF " and loca to "xloc" while leaving every offset
    // unchanged, so the face claims CFF outlines over data that is not CFF.
    const std::size_t tables = static_cast<std::size_t>(cff[4] << 8 | cff[5]);
    for (std::size_t i = 0; i < tables; ++i) {
        unsigned char* tag = &cff[12 + 16 * i];
        if (std::memcmp(tag, "glyf", 4) == 0) std::memcpy(tag, "CFF ", 4);
        if (std::memcmp(tag, "loca", 4) == 0) std::memcpy(tag, "xloc", 4);
    }
    EXPECT_FALSE(ui::theme::face_is_usable(cff, 0));
}

TEST(Fonts, InstallOverSyntheticFilesSetsTheFlagAndTheFamilies) {
    const auto ttf = file_bytes(DEJAVU);
    // The first third of the file, long enough to look like a font but short of its tables.
    const auto truncated = std::vector<unsigned char>(ttf.begin(), ttf.begin() + static_cast<std::ptrdiff_t>(ttf.size() / 3));
    // A pair names separate regular and bold files; a collection names one file, and its second
    // path is left empty.
    const FontSource pair{FontSource::Kind::Pair, "/f/regular.ttf", "/f/bold.ttf"};
    const FontSource ttc{FontSource::Kind::Collection, "/f/all.ttc", ""};
    auto unknown_version = collection_of(ttf, 5);
    put32(unknown_version, 4, 0x00030000);
    struct Case {
        std::string name;
        FontSource source;
        std::map<std::string, std::vector<unsigned char>> files;
        bool flag;
        // `flag` is the expected installed flag and the presence of the strong family; `regular`
        // says whether the regular face is expected to register.
        bool regular;
    };
    // A missing or damaged bold file still installs the regular face with the flag false, and a
    // four-face collection does the same; a bad regular file or collection registers nothing.
    const std::vector<Case> cases = {
        {"pair, both readable", pair, {{"/f/regular.ttf", ttf}, {"/f/bold.ttf", ttf}}, true, true},
        {"pair, bold missing", pair, {{"/f/regular.ttf", ttf}}, false, true},
        {"pair, bold truncated", pair, {{"/f/regular.ttf", ttf}, {"/f/bold.ttf", truncated}}, false, true},
        {"pair, regular missing", pair, {{"/f/bold.ttf", ttf}}, false, false},
        {"pair, regular truncated", pair, {{"/f/regular.ttf", truncated}, {"/f/bold.ttf", ttf}}, false, false},
        {"collection of five", ttc, {{"/f/all.ttc", collection_of(ttf, 5)}}, true, true},
        {"collection of four", ttc, {{"/f/all.ttc", collection_of(ttf, 4)}}, false, true},
        {"collection missing", ttc, {}, false, false},
        {"collection truncated", ttc, {{"/f/all.ttc", collection_of(truncated, 5)}}, false, false},
        {"collection of an unknown version", ttc, {{"/f/all.ttc", unknown_version}}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::toolkit::Context ctx;
        // Captured so that a failed install can be checked to have left the proportional family
        // unchanged.
        const auto before = ctx.font_definitions().family(Family::Proportional);
        // Before any install the flag is absent, not false.
        EXPECT_FALSE(ui::theme::fonts_installed(ctx).has_value());
        FakeFiles files{c.files, {}};
        ui::theme::install_fonts(ctx, c.source, files.reader());
        // After an install the flag is always set, even when it is false.
        EXPECT_EQ(ui::theme::fonts_installed(ctx), std::optional<bool>(c.flag));
        const auto& defs = ctx.font_definitions();
        EXPECT_EQ(defs.has_family(Family::Strong), c.flag);
        EXPECT_EQ(ui::theme::title_family(ctx), c.flag ? Family::Strong : Family::Proportional);
        if (c.regular) {
            ASSERT_FALSE(defs.family(Family::Proportional).empty());
            // The installed face leads the proportional family and comes last in the monospace
            // family, behind the monospace fonts.
            EXPECT_EQ(defs.family(Family::Proportional).front(), "vorlix-sd-gothic");
            EXPECT_EQ(defs.family(Family::Monospace).back(), "vorlix-sd-gothic");
        } else {
            EXPECT_EQ(defs.family(Family::Proportional), before);
        }
        if (c.flag) {
            // The strong family is the semibold face with the regular face behind it.
            EXPECT_EQ(defs.family(Family::Strong),
                      (std::vector<std::string>{"vorlix-sd-gothic-semibold", "vorlix-sd-gothic"}));
            if (c.source.kind == FontSource::Kind::Collection) {
                // The semibold face is the fifth face of the collection, index 4.
                EXPECT_EQ(defs.font("vorlix-sd-gothic-semibold")->face, 4);
            }
        }
        // Once per context: the files are not read again.
        ui::theme::install_fonts(ctx, c.source, files.reader());
        // Each path that was requested was requested exactly once, the second install included.
        for (const auto& [path, n] : files.reads) EXPECT_EQ(n, 1) << path;
    }
}

// Draws two frames of Korean, Latin and untrusted bytes in the body and
// the heading sizes through the views' text helper: the first notes what
// the atlas lacks, the second is drawn after the rebuild.
void draw_frames(ui::toolkit::Headless& headless) {
    for (int i = 0; i < 2; ++i) {
        headless.frame([] {
            ImGui::Begin("w");
            // The trailing "\xFF" is not valid UTF-8, so the label also carries a malformed byte.
            ui::views::label("정리 Vorlix 뷁똠 bad\xFFutf8", Palette::LIGHT.text);
            // The second label is drawn at 22 in the strong family, the heading size.
            ui::views::label("비우는 중", Palette::LIGHT.text, ui::toolkit::text::FontId{22.0F, Family::Strong});
            ImGui::End();
        });
    }
}

// Every glyph of every baked font fits its size's limit.
std::string oversized_glyphs(const ui::toolkit::Context& ctx) {
    // Returns "" when every glyph fits; otherwise it returns a "size:codepoint " entry for the
    // first oversized glyph of each offending baked font.
    std::string out;
    for (const auto& baked : ctx.font_table().baked()) {
        // The limit scales with the baked pixel size and allows 8 extra pixels of slack.
        const float limit = baked.pixels * ui::toolkit::text::GLYPH_EXTENT_LIMIT + 8.0F;
        for (const ImFontGlyph& g : baked.font->Glyphs) {
            if (g.X1 - g.X0 > limit || g.Y1 - g.Y0 > limit) {
                out += std::to_string(baked.size) + ":" + std::to_string(g.Codepoint) + " ";
                // One entry per baked font is enough to name it.
                break;
            }
        }
    }
    return out;
}

TEST(Fonts, InstalledSystemFontBakesWhatIsDrawnAndFallsBackForTheReplacementCharacter) {
    ui::toolkit::Headless headless;
    auto& ctx = headless.context();
    ui::theme::apply_both(ctx);
    // This uses the real font files read from disk, not FakeFiles.
    ui::theme::install_fonts(ctx, FontSource{FontSource::Kind::Pair, NANUM, NANUM_BOLD}, ui::theme::read_whole_file);
    ASSERT_EQ(ui::theme::fonts_installed(ctx), std::optional<bool>(true));
    // Builds the atlas for the fonts registered so far.
    headless.prepare_fonts();
    float scale = 0.0F;
    ImFont* body = ctx.font_table().resolve({14.0F, Family::Proportional}, &scale);
    ASSERT_NE(body, nullptr);
    // A scale of 1 means the font was baked at exactly the size asked for.
    EXPECT_EQ(scale, 1.0F);
    EXPECT_NE(body->FindGlyphNoFallback(0xFFFD), nullptr);  // from the toolkit's fallback font
    EXPECT_EQ(body->FallbackChar, 0xFFFD);
    // An in-between size the views draw is baked on its own, never scaled.
    ImFont* note = ctx.font_table().resolve({12.5F, Family::Proportional}, &scale);
    EXPECT_NE(note, body);
    EXPECT_FLOAT_EQ(note->FontSize, 12.5F);
    EXPECT_FLOAT_EQ(scale, 1.0F);
    // Every size has the program's own characters ("정상" among them) but
    // not the whole Hangul block.
    for (const ui::toolkit::text::FontId id :
         {ui::toolkit::text::FontId{14.0F, Family::Proportional},
          ui::toolkit::text::FontId{12.0F, Family::Proportional}, ui::toolkit::text::FontId{22.0F, Family::Strong},
          ui::toolkit::text::FontId{13.0F, Family::Monospace},
          ui::toolkit::text::FontId{34.0F, Family::Proportional}}) {
        ImFont* font = ctx.font_table().resolve(id, &scale);
        ASSERT_NE(font, nullptr);
        // For each listed size two code points are expected to be baked and two not, so only a
        // chosen set of syllables is baked, while Latin is baked as well.
        EXPECT_NE(font->FindGlyphNoFallback(0xC815), nullptr) << id.size;
        EXPECT_NE(font->FindGlyphNoFallback(0xC0C1), nullptr) << id.size;
        EXPECT_EQ(font->FindGlyphNoFallback(0xD7A3), nullptr) << id.size;
        EXPECT_EQ(font->FindGlyphNoFallback(0xBDC1), nullptr) << id.size;
        EXPECT_NE(font->FindGlyphNoFallback('A'), nullptr) << id.size;
    }
    // A drawn text brings its syllables to the size it is drawn in, and
    // only there; the frame that drew them is stale until the rebuild.
    headless.frame([] {
        ImGui::Begin("w");
        ui::views::label("뷁똠", Palette::LIGHT.text);
        ImGui::End();
    });
    // Drawing glyphs the atlas lacks leaves a request pending until the next prepare_fonts.
    EXPECT_TRUE(ctx.glyphs_pending());
    headless.prepare_fonts();
    EXPECT_FALSE(ctx.glyphs_pending());
    body = ctx.font_table().resolve({14.0F, Family::Proportional}, &scale);
    EXPECT_NE(body->FindGlyphNoFallback(0xBDC1), nullptr);
    EXPECT_NE(body->FindGlyphNoFallback(0xB620), nullptr);
    // The same glyph was not added at the other sizes, which did not draw it.
    EXPECT_EQ(ctx.font_table().resolve({12.0F, Family::Proportional}, &scale)->FindGlyphNoFallback(0xBDC1), nullptr);
    EXPECT_EQ(ctx.font_table().resolve({22.0F, Family::Strong}, &scale)->FindGlyphNoFallback(0xBDC1), nullptr);
    // A character no face has is asked for once and then drawn as U+FFFD;
    // drawing it again asks for nothing more.
    for (int i = 0; i < 3; ++i) {
        headless.frame([] {
            ImGui::Begin("w");
            ui::views::label("\xEF\xBF\xB0", Palette::LIGHT.text);  // U+FFF0, unassigned
            ImGui::End();
        });
        // The first frame asks for the unassigned code point, and later frames ask for nothing
        // because it is remembered as already requested.
        EXPECT_EQ(ctx.glyphs_pending(), i == 0) << i;
        headless.prepare_fonts();
    }
    body = ctx.font_table().resolve({14.0F, Family::Proportional}, &scale);
    EXPECT_EQ(body->FindGlyphNoFallback(0xFFF0), nullptr);
    // With no glyph of its own, the code point resolves through FindGlyph to the U+FFFD glyph.
    EXPECT_EQ(body->FindGlyph(0xFFF0), body->FindGlyphNoFallback(0xFFFD));
    // A new report's texts reach every size that draws untrusted text at once.
    ctx.note_untrusted_text("흙탕물");
    EXPECT_TRUE(ctx.glyphs_pending());
    headless.prepare_fonts();
    // Sizes 12 and 14 receive the glyph, while 22 does not.
    for (const float size : {12.0F, 14.0F}) {
        EXPECT_NE(ctx.font_table().resolve({size, Family::Proportional}, &scale)->FindGlyphNoFallback(0xD759), nullptr);
    }
    EXPECT_EQ(ctx.font_table().resolve({22.0F, Family::Proportional}, &scale)->FindGlyphNoFallback(0xD759), nullptr);
    // Drawing frames with the pushed sizes works without a window.
    headless.frame([] {
        ImGui::Begin("w");
        {
            // FontScope pushes a font for its lifetime; the inner scope switches to 12 and
            // restores 34 when it closes.
            ui::toolkit::FontScope big(ui::toolkit::text::FontId{34.0F, Family::Strong});
            ImGui::TextUnformatted("비우는 중");
            EXPECT_FLOAT_EQ(ImGui::GetFontSize(), 34.0F);
            {
                ui::toolkit::FontScope small(ui::toolkit::text::TextStyle::Small);
                EXPECT_FLOAT_EQ(ImGui::GetFontSize(), 12.0F);
            }
            EXPECT_FLOAT_EQ(ImGui::GetFontSize(), 34.0F);
        }
        // An empty view measures as no width and one line, whatever its
        // pointer (a default one carries none).
        const ui::toolkit::text::FontId body_id{14.0F, Family::Proportional};
        // A default string_view has a null data pointer, and it must measure like "": a width of 0
        // and the height of one line.
        const auto empty = ui::toolkit::measure(body_id, std::string_view());
        EXPECT_EQ(empty.width, 0.0F);
        EXPECT_EQ(empty.height, ui::toolkit::measure(body_id, "").height);
        EXPECT_GT(empty.height, 0.0F);
        ImGui::End();
    });
}

TEST(Fonts, DamagedGlyphDataInEitherFaceNeverStopsTheAtlasAndTheFlagFollowsTheUsableFaces) {
    const auto regular = file_bytes(NANUM);
    const auto bold = file_bytes(NANUM_BOLD);
    ASSERT_FALSE(regular.empty());
    ASSERT_FALSE(bold.empty());
    const FontSource pair{FontSource::Kind::Pair, "/f/regular.ttf", "/f/bold.ttf"};
    for (const bool in_bold : {false, true}) {
        // font_damage::all gives named, damaged copies of one face, each labelled with whether it
        // should still count as usable.
        for (const auto& damage : font_damage::all(in_bold ? bold : regular)) {
            SCOPED_TRACE(std::string(in_bold ? "bold: " : "regular: ") + damage.name);
            // face_is_usable must agree with the label given to each damaged copy.
            EXPECT_EQ(ui::theme::face_is_usable(damage.bytes, 0), damage.usable);
            ui::toolkit::Headless headless;
            auto& ctx = headless.context();
            ui::theme::apply_both(ctx);
            // The damaged copy takes the place of one face, and the other file stays intact.
            FakeFiles files{{{"/f/regular.ttf", in_bold ? regular : damage.bytes},
                             {"/f/bold.ttf", in_bold ? damage.bytes : bold}},
                            {}};
            ui::theme::install_fonts(ctx, pair, files.reader());
            // An unusable regular face registers nothing; an unusable bold
            // face leaves the regular one without "vorlix-strong".
            EXPECT_EQ(ui::theme::fonts_installed(ctx), std::optional<bool>(damage.usable));
            const auto& proportional = ctx.font_definitions().family(Family::Proportional);
            ASSERT_FALSE(proportional.empty());
            // The regular face leads the proportional family unless the regular face itself was
            // damaged into unusability.
            EXPECT_EQ(proportional.front() == "vorlix-sd-gothic", in_bold || damage.usable);
            draw_frames(headless);
            // After the two frames in draw_frames, no request may remain pending.
            EXPECT_FALSE(ctx.glyphs_pending());
            float scale = 0.0F;
            // Each family at 14 must resolve to a font with a Latin glyph and U+FFFD as its
            // fallback, whichever face was damaged.
            for (const auto family : {Family::Proportional, Family::Strong, Family::Monospace}) {
                ImFont* font = ctx.font_table().resolve({14.0F, family}, &scale);
                ASSERT_NE(font, nullptr);
                EXPECT_NE(font->FindGlyphNoFallback('A'), nullptr);
                EXPECT_EQ(font->FallbackChar, 0xFFFD);  // the fallback face is sound
            }
            // Damaged metrics must not bake any glyph larger than the size limit.
            EXPECT_EQ(oversized_glyphs(ctx), "");
        }
    }
}

TEST(Atlas, ASourceTheRasteriserCannotOpenLeavesABlankFontInsteadOfStopping) {
    ImFontAtlas atlas;
    // Builds with the toolkit's FreeType builder, whose handling of a failed source is what is
    // tested here.
    atlas.FontBuilderIO = ui::toolkit::text::freetype_builder();
    std::vector<unsigned char> junk(4096, 0xAB);
    ImFontConfig cfg;
    // The atlas must not free memory owned by `junk`, which the vector frees itself.
    cfg.FontDataOwnedByAtlas = false;
    ImFont* font = atlas.AddFontFromMemoryTTF(junk.data(), static_cast<int>(junk.size()), 14.0F, &cfg);
    // Build succeeds even though the one source cannot be opened.
    ASSERT_TRUE(atlas.Build());
    ASSERT_NE(font, nullptr);
    // A blank glyph stands in for the space character, and a fallback glyph exists, so drawing
    // with this font does not fail.
    EXPECT_NE(font->FindGlyphNoFallback(' '), nullptr);  // a blank glyph stands in
    EXPECT_NE(font->FallbackGlyph, nullptr);
    EXPECT_FLOAT_EQ(font->FontSize, 14.0F);
    EXPECT_GT(atlas.TexWidth, 0);
    // Confirms that the rasteriser really could not open the source.
    EXPECT_FALSE(ui::toolkit::text::freetype_opens(junk, 0));
}

}  // namespace
