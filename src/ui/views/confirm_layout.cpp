/*
 * Produces the confirmation page's strings and sizes its category list; the sizing functions are
 * pure and take heights the page measured in earlier frames, so their results settle once those
 * measurements exist.
 */
#include "ui/views/confirm_layout.hpp"

#include <algorithm>
#include <cmath>

#include "engine/format.hpp"

namespace ui::views {

std::string confirm_title(bool dry_run, const engine::PlanSummary& summary) {
    const auto count = std::to_string(summary.count);
    const auto bytes = engine::format::bytes(summary.total_bytes);
    if (dry_run) return "모의 정리: " + count + "개 항목 · " + bytes;
    return count + "개 항목 · " + bytes + "를 영구 삭제합니다";
}

std::string_view confirm_warning(bool dry_run) {
    return dry_run ? "모의 정리입니다. 아무것도 지우지 않고 지워질 양만 계산합니다."
                   : "휴지통을 거치지 않습니다. 되돌릴 수 없습니다.";
}

std::string_view confirm_hint(bool dry_run, bool armed, bool extra_required, bool ticked) {
    if (!armed) return "잘못 누르는 것을 막으려고 잠시 기다립니다.";
    if (extra_required && !ticked) return "위의 확인란을 켜야 누를 수 있습니다.";
    return dry_run ? "누르면 계산을 시작합니다. 아무것도 지우지 않습니다."
                   : "누르면 곧바로 지우기 시작합니다. 중간에 멈출 수 있지만 지운 것은 돌아오지 않습니다.";
}

std::string confirm_clip_hint(std::size_t categories, std::uint32_t visible) {
    return "묶음 " + std::to_string(categories) + "개 가운데 " + std::to_string(visible) +
           "개만 보입니다. 목록을 스크롤하면 모두 볼 수 있습니다.";
}

bool confirm_enabled(bool armed, bool ticked, bool extra_required) { return armed && (ticked || !extra_required); }

ConfirmListSize confirm_list_size(const ConfirmListInput& in) {
    // Until the bottom block has been measured its height is estimated, 26 per note plus 96, with
    // 26 more for the developer note and 32 for the tick box; a measured height replaces the
    // estimate whole.
    float reserved = 26.0f * static_cast<float>(in.notes) + 96.0f;
    if (in.has_dev_caches) reserved += 26.0f;
    if (in.extra_required) reserved += 32.0f;
    if (in.bottom_height) reserved = *in.bottom_height;
    // With 500 available and 150 reserved the maximum is 500 - 150 - 30 = 320; an unbounded page
    // gets 240, and either is floored at 64.
    const float base = in.available ? *in.available - reserved - 30.0f : 240.0f;
    ConfirmListSize out{std::max(base, 64.0f), false};
    // Clipped only when last frame's rows exceed the maximum by more than half a pixel; the hint's
    // height (20 until measured) then comes off, which can take the height below 64 or below zero.
    out.clipped = in.list_height && *in.list_height > out.height + 0.5f;
    if (out.clipped) out.height -= in.hint_height.value_or(20.0f);
    return out;
}

float confirm_list_view_height(float content_height, float max_height) {
    return std::min(content_height, max_height);
}

std::uint32_t confirm_visible_rows(float content_height, float item_spacing, std::size_t categories,
                                   float viewport_height) {
    if (categories == 0) return 0;
    // The pitch comes from the total: 5 rows of 20 with spacing 4 measure 116, so the pitch is
    // (116 + 4) / 5 = 24 and the row 20.
    const float pitch = (content_height + item_spacing) / static_cast<float>(categories);
    const float row = std::max(pitch - item_spacing, 1.0f);
    if (viewport_height + 0.5f < row) return 0;
    // A viewport of 80 fits floor((80.5 - 20) / 24) + 1 = 3 rows; the half pixel absorbs rounding.
    const float fit = std::floor((viewport_height + 0.5f - row) / pitch) + 1.0f;
    // Written negated, the test also returns the full count when fit is not a number.
    if (!(fit < static_cast<float>(categories))) return static_cast<std::uint32_t>(categories);
    return static_cast<std::uint32_t>(fit);
}

}  // namespace ui::views
