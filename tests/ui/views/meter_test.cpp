// The meter bar's fill: as plain shapes, every segment's polygon lies inside
// the rounded outline and covers its strip of it; as pixels, a drawn bar
// shows no fill outside its outline.
#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <cmath>
#include <vector>

#include "ui/theme/theme.hpp"
#include "ui/toolkit/headless.hpp"
#include "ui/toolkit/raster/canvas.hpp"
#include "ui/views/pixels.hpp"
#include "ui/views/meter_geometry.hpp"
#include "ui/views/widgets.hpp"

namespace {

using ui::views::cut_to_span;
using ui::views::meter_outline;
using ui::views::MeterBox;
using ui::views::MeterPoint;
using ui::views::MeterSpan;

// Tolerance in pixels for outline points, strip edges and areas; only the two-segment area sum
// below uses the looser 0.01.
constexpr float EPS = 1e-3f;

// How far the point lies outside the rounded rectangle (negative inside).
float outside_by(const MeterBox& b, float r, float x, float y) {
    // The point is measured against the core rectangle, the box shrunk by r on every side: its
    // distance to the nearest core point, minus r, is its signed distance to the rounded outline.
    // For box {0, 0, 100, 10} with r 5, the point (2, 5) clamps to (5, 5), so dx is -3 and the
    // result is 3 - 5 = -2, two pixels inside.
    const float cx = std::clamp(x, b.left + r, b.right - r);
    const float cy = std::clamp(y, b.top + r, b.bottom - r);
    const float dx = x - cx;
    const float dy = y - cy;
    // A point inside the core reports -r whatever its true depth; the tests compare the result
    // only against zero with small tolerances.
    const bool in_core = dx == 0 && dy == 0;
    if (in_core && r > 0) return -r;
    // With r zero the core is the whole box, so the distance to the sharp rectangle is the largest
    // overshoot past any edge; x = -1 against left 0 gives 1.
    if (r == 0) return std::max({b.left - x, x - b.right, b.top - y, y - b.bottom});
    return std::sqrt(dx * dx + dy * dy) - r;
}

// Shoelace sum: twice the signed area is the sum of the cross products of consecutive vertices,
// with the last wrapping to the first. With y down, (0,0), (1,0), (1,1), (0,1) runs clockwise on
// screen, gives twice = 2 and area 1, positive.
float area(const std::vector<MeterPoint>& p) {
    float twice = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const MeterPoint& a = p[i];
        const MeterPoint& b = p[(i + 1) % p.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return twice * 0.5f;
}

// Convex and clockwise on the screen (y down): every turn bends the same way.
bool convex_clockwise(const std::vector<MeterPoint>& p) {
    for (std::size_t i = 0; i < p.size(); ++i) {
        const MeterPoint& a = p[i];
        const MeterPoint& b = p[(i + 1) % p.size()];
        const MeterPoint& c = p[(i + 2) % p.size()];
        // Cross product of edge a→b with edge b→c, non-negative for a clockwise or straight turn
        // on screen. Turns within EPS of zero pass, so points along the flat sides count as
        // straight. The area check then rejects a counter-clockwise or flat polygon.
        const float turn = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
        if (turn < -EPS) return false;
    }
    return area(p) > 0;
}

struct Bar {
    const char* name;
    MeterBox box;
    float radius;
};
// The boxes are left, top, right, bottom. The 9-high bar has half-pixel edges, and the radius-0
// bar goes through the sharp-rectangle branch of outside_by.
const Bar BARS[] = {
    {"scanning and cleaning, 10 high", {20, 30, 420, 40}, 5},
    {"the header's disk bar, 9 high", {24, 12.5f, 736, 21.5f}, 4},
    {"a tall bar", {0, 0, 300, 20}, 6},
    {"square", {0, 0, 100, 1}, 0},
};

TEST(MeterShape, TheOutlineRunsOnTheRoundedRectangle) {
    for (const Bar& bar : BARS) {
        SCOPED_TRACE(bar.name);
        const auto outline = meter_outline(bar.box, bar.radius);
        ASSERT_GE(outline.size(), 4u);
        // Each vertex must lie on the rounded edge within EPS, not merely inside it.
        for (const MeterPoint& q : outline) EXPECT_NEAR(outside_by(bar.box, bar.radius, q.x, q.y), 0.0f, EPS) << q.x << "," << q.y;
        EXPECT_TRUE(convex_clockwise(outline));
    }
    // A radius larger than the bar allows is cut to half its height.
    const MeterBox thin{0, 0, 100, 4};
    // Vertices are measured against radius 2, half of the height 4, so an outline built with the
    // requested 6 would fail.
    for (const MeterPoint& q : meter_outline(thin, 6)) EXPECT_NEAR(outside_by(thin, 2, q.x, q.y), 0.0f, EPS);
}

TEST(MeterShape, ASegmentFillsItsStripOfTheOutlineAndNothingElse) {
    for (const Bar& bar : BARS) {
        const float w = bar.box.right - bar.box.left;
        const float h = bar.box.bottom - bar.box.top;
        const float l = bar.box.left;
        const auto outline = meter_outline(bar.box, bar.radius);
        struct Span {
            const char* name;
            MeterSpan span;
        } spans[] = {
            {"narrower than the corner, at the left end", {l, l + 2}},
            {"from the left end", {l, l + w * 0.4f}},
            {"in the middle", {l + w * 0.4f, l + w * 0.7f}},
            {"to the right end", {l + w * 0.7f, l + w}},
            {"the whole bar", {l, l + w}},
        };
        // The 2-wide span lies within the left corner for radii 4 to 6, so its shape follows the
        // curve. For the radius-0 bar it is a plain rectangle.
        for (const Span& s : spans) {
            SCOPED_TRACE(std::string(bar.name) + ": " + s.name);
            const auto shape = cut_to_span(outline, s.span);
            ASSERT_GE(shape.size(), 3u);
            EXPECT_TRUE(convex_clockwise(shape));
            for (const MeterPoint& q : shape) {
                // Each vertex stays inside the rounded outline and within the span's x range, so a
                // cut never spills past its segment.
                EXPECT_LE(outside_by(bar.box, bar.radius, q.x, q.y), EPS) << q.x << "," << q.y;
                EXPECT_GE(q.x, s.span.left - EPS);
                EXPECT_LE(q.x, s.span.right + EPS);
            }
            // Away from the corners the strip is filled top to bottom.
            const float inner_left = std::max(s.span.left, l + bar.radius);
            const float inner_right = std::min(s.span.right, bar.box.right - bar.radius);
            // For the 2-wide span the inner right edge falls left of l + r when r exceeds 2, so
            // only the upper bound below is checked.
            if (inner_right > inner_left) {
                EXPECT_GE(area(shape), (inner_right - inner_left) * h - EPS);
            }
            EXPECT_LE(area(shape), (s.span.right - s.span.left) * h + EPS);
        }
        // The pieces of a two-segment bar fill the outline between them.
        const float split = l + w * 0.3f;
        // The two halves must add up to the whole outline's area, so a cut neither drops nor
        // doubles the region at the split.
        EXPECT_NEAR(area(cut_to_span(outline, {l, split})) + area(cut_to_span(outline, {split, l + w})), area(outline),
                    0.01f);
    }
    // A zero-width span and a span beyond the box's right edge at 420 each give an empty polygon.
    EXPECT_TRUE(cut_to_span(meter_outline(BARS[0].box, 5), {50, 50}).empty()) << "no width";
    EXPECT_TRUE(cut_to_span(meter_outline(BARS[0].box, 5), {500, 600}).empty()) << "past the bar";
}

// A bar drawn over the window's background, rasterised.
ui::toolkit::raster::Canvas drawn_bar(ImVec2 at, float width, float height,
                                      std::vector<ui::views::MeterSegment> segments) {
    constexpr int W = 480;
    constexpr int H = 80;
    ui::toolkit::Headless ui(W, H);
    ui::theme::apply_both(ui.context());
    ui.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("root", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::SetCursorScreenPos(at);
        ImGui::BeginChild("bar", ImVec2(width, height + 4));
        ui::views::meter_bar(ui::theme::Palette::LIGHT, segments, height);
        ImGui::EndChild();
        ImGui::End();
    });
    return viewtest::last_frame_pixels(W, H);
}

TEST(MeterBar, NoFillPixelLiesOutsideTheRoundedOutline) {
    const auto& p = ui::theme::Palette::LIGHT;
    struct Case {
        const char* name;
        float height;
        std::vector<ui::views::MeterSegment> segments;
    };
    const Case cases[] = {
        {"a full progress bar", 10, {{1.0f, p.accent}}},
        {"a progress bar under way", 10, {{0.5f, p.accent}}},
        {"the disk bar: used, then freed", 9, {{0.6f, p.stroke}, {0.4f, p.accent}}},
        {"the disk bar with a sliver", 9, {{0.004f, p.stroke}}},
    };
    const ImVec2 at(40, 20);
    constexpr float WIDTH = 400;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto filled = drawn_bar(at, WIDTH, c.height, c.segments);
        // The same bar with no segments is the reference, so any pixel that differs comes from the
        // fill alone.
        const auto empty = drawn_bar(at, WIDTH, c.height, {});
        const MeterBox box{at.x, at.y, at.x + WIDTH, at.y + c.height};
        // The radius the drawing uses, so the pixel check follows the same outline the widget
        // draws.
        const float r = ui::views::meter_radius(c.height);
        int inside_differs = 0;
        for (int y = 0; y < filled.height; ++y) {
            for (int x = 0; x < filled.width; ++x) {
                // Pixels are sampled at their centres.
                const float out = outside_by(box, r, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
                // Beyond the outline's stroke the bar with segments looks
                // exactly like the empty one.
                if (out > 0.5f) {
                    // ASSERT returns from the whole test at the first stray pixel, so the cases
                    // after it do not run.
                    ASSERT_EQ(filled.at(x, y), empty.at(x, y)) << x << "," << y;
                } else if (filled.at(x, y) != empty.at(x, y)) {
                    ++inside_differs;
                }
            }
        }
        // The sliver case, 0.004 of 400 or about 1.6 pixels, must still change some pixel inside
        // the outline.
        EXPECT_GT(inside_differs, 0) << "the segments show inside";
    }
}

}  // namespace
