// Pixels per point: the window lays out in points and draws each point as
// this many pixels, so that it looks the same size on a dense screen as on
// an ordinary one. The rule for the scale the window system reports, the
// window's sizes in pixels, the frame's input mapped into points, and the
// anti-aliasing of lines and shapes kept to a pixel.
#pragma once

struct ImGuiIO;
struct ImGuiStyle;

namespace ui::toolkit {

// The scale a screen may ask for; anything outside is held to the nearer end.
inline constexpr float MIN_CONTENT_SCALE = 1.0F;
inline constexpr float MAX_CONTENT_SCALE = 4.0F;

// The scale to draw at from the window system's horizontal and vertical
// content scale: the larger of the two that can be read (finite and above
// 0), held to [MIN_CONTENT_SCALE, MAX_CONTENT_SCALE]; 1 when neither can.
float content_scale(float x, float y);

// A length in points as whole pixels, rounded up so that a least size in
// points is never undershot.
int to_pixels(float points, float scale);
// A frame's size in points as its size in whole pixels: the nearest whole
// number, since a size in pixels taken into points and back comes out a
// hair off (1795 / 1.75 × 1.75 is just under 1795). The window's frame,
// the rasteriser and the damage tracker all take it so.
int frame_pixels(float points, float scale);
// A length of `pixels` at scale `from` as pixels at scale `to`: the same
// points (a window keeps its size in points when its screen's scale changes).
int rescaled(int pixels, float from, float to);

// Takes the frame's input, as the platform backend wrote it in pixels, into
// points: the display size and the pointer, and the framebuffer scale the
// rasteriser multiplies by. An absent pointer stays absent.
void input_to_points(ImGuiIO& io, float scale);

// ImGui's curve and circle tolerances are in pixels; at the scale they are
// made finer by it, so that a rounded corner looks as smooth as at 1.
void scale_tessellation(ImGuiStyle& style, float scale);

// ImGui fades the edges of lines and shapes over one unit of a draw list, a
// point; at 2 that turns a one-point line into a soft one three pixels
// wide. Narrows the fade of the current window's draw list to one pixel at
// the current context's scale. ImGui resets it whenever a window begins, so
// the views call this right after each Begin of theirs; what ImGui draws
// inside Begin (backgrounds, borders, scroll bars) keeps the wider fade.
void scale_fringe();

}  // namespace ui::toolkit
