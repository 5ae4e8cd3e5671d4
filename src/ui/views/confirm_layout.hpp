// The confirmation page's texts and the arithmetic that sizes its category
// list from what the page measured in earlier frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/plan.hpp"

namespace ui::views {

std::string confirm_title(bool dry_run, const engine::PlanSummary& summary);
// The line under the title: the danger line, or the dry run's accent line.
std::string_view confirm_warning(bool dry_run);
std::string_view confirm_hint(bool dry_run, bool armed, bool extra_required, bool ticked);
std::string confirm_clip_hint(std::size_t categories, std::uint32_t visible);

// The confirm button works only once the page is armed and, for a plan with
// Trash items, the tick is set.
bool confirm_enabled(bool armed, bool ticked, bool extra_required);

struct ConfirmListInput {
    std::optional<float> available;  // height still available in the page; absent when unbounded
    std::size_t notes = 0;
    bool has_dev_caches = false;
    bool extra_required = false;
    std::optional<float> bottom_height;  // measured in an earlier frame
    std::optional<float> list_height;
    std::optional<float> hint_height;
};

struct ConfirmListSize {
    float height = 0;  // the list's maximum height (may reach zero or less)
    bool clipped = false;

    bool operator==(const ConfirmListSize&) const = default;
};

ConfirmListSize confirm_list_size(const ConfirmListInput& in);

// The height the list is drawn at: as high as its rows when they fit the
// maximum; the maximum when they do not and the list scrolls (its minimum
// scrolled height, the smaller of the maximum and 64, never exceeds it).
float confirm_list_view_height(float content_height, float max_height);

// How many rows of a clipped list fit its viewport.
std::uint32_t confirm_visible_rows(float content_height, float item_spacing, std::size_t categories,
                                   float viewport_height);

}  // namespace ui::views
