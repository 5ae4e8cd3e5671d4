// The toolkit context: what the window keeps beside ImGui's own context.
// Its light and dark styles and the theme preference, the font definitions
// and the baked font table, a little per-context memory, this frame's input
// record, the repaint requests and the commands for the window (close,
// cancel-close, clipboard). The runner owns one per window; headless tests
// make their own over an ImGui context without a window.
#pragma once

#include <imgui.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/toolkit/font_stack.hpp"
#include "ui/toolkit/repaint.hpp"
#include "ui/toolkit/style.hpp"
#include "ui/toolkit/text/atlas_builder.hpp"
#include "ui/toolkit/text/fonts.hpp"
#include "ui/toolkit/text/glyphs.hpp"

namespace ui::toolkit {

enum class ThemePreference : std::uint8_t { System, Light, Dark };

// What the logic of a frame reads from the frame's input. Plain data so that
// every timing rule can be driven by a table of records in a test.
struct FrameInput {
    double time = 0.0;            // seconds on the input clock (monotonic, from the window's start)
    bool focused = true;          // the window has keyboard focus
    bool any_modifier = false;    // alt, control, shift or super held
    bool button_released = false; // a pointer button was released this frame
    bool close_requested = false; // the window manager asked to close the window
    bool operator==(const FrameInput&) const = default;
};

enum class ViewportCommand : std::uint8_t { Close, CancelClose };

// A frame as the window shows it, lent to a screenshot callback for the
// length of the call: at a high scale a copy would be tens of megabytes.
// Rows top to bottom, one pixel 0x__RRGGBB (the top byte is no part of the
// colour). What is needed of it later is taken during the call.
struct Screenshot {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint32_t> pixels;  // width * height
};
using ScreenshotCallback = std::function<void(const Screenshot&)>;

class Context {
public:
    Context();

    // Styles. The one in force follows the preference; "system" is light
    // here (there is no appearance setting to ask).
    Style& light_style() { return light_; }
    Style& dark_style() { return dark_; }
    const Style& light_style() const { return light_; }
    const Style& dark_style() const { return dark_; }
    void set_theme_preference(ThemePreference p) { preference_ = p; }
    ThemePreference theme_preference() const { return preference_; }
    bool dark_in_force() const { return preference_ == ThemePreference::Dark; }
    const Style& style() const { return dark_in_force() ? dark_ : light_; }

    // Fonts. Setting definitions marks the atlas for a rebuild before the
    // next frame.
    const text::FontDefinitions& font_definitions() const { return fonts_; }
    void set_fonts(text::FontDefinitions defs);
    bool fonts_dirty() const { return fonts_dirty_; }
    // Pixels per point on the window's screen (1 on an ordinary screen,
    // 2 on a high-density one, possibly fractional). Layout stays in points;
    // text is rasterised at its size in points times this. A change marks
    // the atlas for a rebuild. A scale that is no number, or outside
    // [MIN_PIXEL_SCALE, MAX_PIXEL_SCALE], is taken as the nearest one in it
    // (1 for no number).
    static constexpr float MIN_PIXEL_SCALE = 0.5F;
    static constexpr float MAX_PIXEL_SCALE = 4.0F;
    void set_pixel_scale(float scale);
    float pixel_scale() const { return pixel_scale_; }
    text::FontTable& font_table() { return table_; }
    const text::FontTable& font_table() const { return table_; }
    // The font to draw `id` with and its ImGui scale, as FontTable::resolve
    // gives them, for a size that is drawn: a size the atlas lacks is noted
    // like a missing character (the frame is stale until the atlas takes it
    // between frames). A family without fonts is drawn in the proportional
    // family.
    ImFont* font_for(text::FontId id, float* scale);
    // Sizes the program draws besides its text styles. The first rebuild
    // bakes them all, so the first frames need no second pass; after it
    // they are kept while they are drawn, as any other size.
    void set_known_sizes(std::vector<text::FontId> sizes) { known_ = std::move(sizes); }
    // Rebuilds ImGui's atlas of the current ImGui context from the
    // definitions, the sizes and their glyph sets (nothing drawn; the runner
    // draws). Every size of a text style is baked; a size drawn since the
    // last rebuild is kept, and any other is dropped (the known sizes
    // stand at the first rebuild). Clears the dirty mark and the pending
    // glyphs.
    void build_fonts();

    // Glyphs. A text drawn in a size notes the characters that size lacks;
    // untrusted text that is about to be drawn (a new report's names) notes
    // its characters for every size that draws such text: the small and
    // body text styles, and any size a text has brought characters of its
    // own to. The atlas takes them at its next rebuild, between frames;
    // until then a frame that noted some is stale.
    void note_text(text::FontId id, std::string_view text);
    void note_untrusted_text(std::string_view text);
    bool glyphs_pending() const { return glyphs_pending_; }
    // The characters a size bakes; null for a size that is not kept.
    const text::GlyphSet* glyph_set(text::FontId id) const;
    // The sizes kept for the next rebuild, in the order they came.
    std::vector<text::FontId> sizes() const;
    // At most this many sizes are kept; a size beyond them is drawn from
    // the nearest baked one.
    static constexpr std::size_t MAX_SIZES = 32;

    // Per-context memory that lives as long as the context.
    std::optional<bool> temp_flag(std::string_view id) const;
    void set_temp_flag(std::string_view id, bool value);

    // This frame's input record, written by the runner (or a test) before
    // the frame's logic.
    const FrameInput& input() const { return input_; }
    void set_input(const FrameInput& input) { input_ = input; }

    // Repaints. The handle may be copied to other threads.
    const RepaintHandle& repaint_handle() const { return repaint_; }
    void request_repaint() const { repaint_.request(); }
    void request_repaint_after(double seconds) const { repaint_.request_after(seconds); }

    // Window commands, carried out by the runner after the frame.
    void send_viewport_cmd(ViewportCommand cmd) { viewport_cmds_.push_back(cmd); }
    std::vector<ViewportCommand> take_viewport_cmds();
    const std::vector<ViewportCommand>& pending_viewport_cmds() const { return viewport_cmds_; }

    // The next rendered frame, lent to the callback on the main thread
    // after that frame was drawn. Headless frames draw nothing, so their
    // requests stay pending.
    void request_screenshot(ScreenshotCallback callback) { screenshots_.push_back(std::move(callback)); }
    std::vector<ScreenshotCallback> take_screenshot_requests();
    bool screenshot_requested() const { return !screenshots_.empty(); }

    // Clipboard output, carried out by the runner after the frame.
    void copy_text(std::string text) { copied_ = std::move(text); }
    std::optional<std::string> take_copied_text();

private:
    Style light_;
    Style dark_;
    ThemePreference preference_ = ThemePreference::System;
    text::FontDefinitions fonts_;
    bool fonts_dirty_ = true;
    float pixel_scale_ = 1.0F;
    text::FontTable table_;
    std::map<std::string, bool, std::less<>> temp_;
    FrameInput input_;
    RepaintHandle repaint_;
    std::vector<ViewportCommand> viewport_cmds_;
    std::optional<std::string> copied_;
    std::vector<ScreenshotCallback> screenshots_;
    std::vector<std::vector<ImWchar>> ranges_;  // the atlas reads them until it is rebuilt
    // One size in points and what it bakes.
    struct Size {
        text::FontId id;
        text::GlyphSet glyphs;
        bool untrusted = false;  // takes the untrusted characters
        bool drawn = false;      // since the last rebuild
    };
    std::vector<Size> sizes_;
    std::vector<text::FontId> known_;
    bool built_ = false;  // the first rebuild has been
    // Every character of untrusted text noted so far, for a size that
    // starts drawing such text.
    text::GlyphSet untrusted_;
    bool glyphs_pending_ = false;
    text::FontId baked_id(text::FontId id) const;
    Size* size_entry(text::FontId id);
    void mark_untrusted(Size& size);
    // The steps of build_fonts. The sizes to bake: the text styles', the
    // known ones at the first rebuild, and (for a rebuild that frames asked
    // for) only those drawn since the last one besides.
    void choose_sizes(bool for_frames);
    // Each size's fonts added to the atlas, its family's faces first and the
    // proportional ones behind them.
    void add_size_fonts(ImFontAtlas* atlas);
    // Nothing usable was built: ImGui's own font, so a frame can still be
    // drawn.
    void add_own_font(ImFontAtlas* atlas);
    // Every font draws in points: ImGui's size of a font is its pixels
    // times its Scale, and a font nobody pushed (the default) is drawn so
    // too.
    void draw_in_points();
    // Rasterised glyphs of the current definitions, for the next rebuild.
    std::shared_ptr<text::GlyphCache> glyph_cache_;
};

// Notes the characters of a text the current frame draws in ImGui's
// current font, for the current context (nothing outside frames).
void note_drawn_text(std::string_view text);

// The context of the frame being built; null outside frames. Views read the
// fonts flag and the style in force through it.
Context* current();
void set_current(Context* ctx);

// Makes the context current for a scope and restores the previous one.
class CurrentScope {
public:
    explicit CurrentScope(Context& ctx) : previous_(current()) { set_current(&ctx); }
    ~CurrentScope() { set_current(previous_); }
    CurrentScope(const CurrentScope&) = delete;
    CurrentScope& operator=(const CurrentScope&) = delete;

private:
    Context* previous_;
};

}  // namespace ui::toolkit
