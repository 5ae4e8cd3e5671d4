/*
 * Pairs a new frame's entries with the previous frame's so accessible objects can follow them,
 * makes text valid UTF-8 for the bus, and paces repeated announcements.
 */
#include "ui/toolkit/access/access_tree.hpp"

#include <glib.h>

#include <map>
#include <string>
#include <tuple>

namespace ui::toolkit::access {

namespace {

using Exact = std::tuple<std::uint32_t, std::uint32_t, std::uint8_t, std::uint32_t, std::string_view, std::size_t>;

// Entries with the same key are told apart by their order among themselves.
std::vector<Exact> exact_keys(std::span<const EntryKey> keys) {
    std::map<Exact, std::size_t> seen;
    std::vector<Exact> out;
    out.reserve(keys.size());
    for (const EntryKey& k : keys) {
        // Widgets with an id are keyed by it alone, texts (id 0) by their label; equal keys get an
        // ordinal.
        const std::string_view label = k.id == 0 ? k.label : std::string_view();
        const Exact base{k.root, k.window, k.kind, k.id, label, 0};
        const std::size_t n = seen[base]++;
        out.emplace_back(k.root, k.window, k.kind, k.id, label, n);
    }
    return out;
}

bool same_place(const EntryKey& a, const EntryKey& b) {
    return a.id == 0 && b.id == 0 && a.root == b.root && a.window == b.window && a.kind == b.kind;
}

}  // namespace

std::vector<std::optional<std::size_t>> follow(std::span<const EntryKey> before, std::span<const EntryKey> after) {
    std::vector<std::optional<std::size_t>> out(after.size());
    const std::vector<Exact> old_keys = exact_keys(before);
    const std::vector<Exact> new_keys = exact_keys(after);
    std::map<Exact, std::size_t> old_at;
    for (std::size_t i = 0; i < old_keys.size(); ++i) old_at.emplace(old_keys[i], i);
    std::optional<std::size_t> last;
    for (std::size_t j = 0; j < new_keys.size(); ++j) {
        const auto it = old_at.find(new_keys[j]);
        // Matches must keep the old order: one that would go back is skipped, so a moved entry
        // counts as new.
        if (it == old_at.end() || (last && it->second <= *last)) continue;
        out[j] = it->second;
        last = it->second;
    }
    // Texts that changed: between two entries that continue, the k-th
    // unclaimed text of a window and kind on each side.
    std::size_t old_from = 0;
    std::size_t new_from = 0;
    for (std::size_t j = 0; j <= after.size(); ++j) {
        // The end acts as a last matched entry, closing the trailing gap against all of before.
        // E.g. before ["Saving 10%", button 7], after ["Saving 20%", button 7]: the button maps to
        // 1, then the text to 0.
        if (j < after.size() && !out[j]) continue;
        const std::size_t old_to = j < after.size() ? *out[j] : before.size();
        std::size_t o = old_from;
        for (std::size_t n = new_from; n < j; ++n) {
            for (std::size_t m = o; m < old_to; ++m) {
                if (same_place(before[m], after[n])) {
                    out[n] = m;
                    o = m + 1;
                    break;
                }
            }
        }
        old_from = old_to + 1;
        new_from = j + 1;
    }
    return out;
}

std::string bus_text(std::string_view text) {
    // Valid text is copied as it is; otherwise GLib's replacement copy is taken and freed.
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::string(text);
    gchar* made = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(made);
    g_free(made);
    return out;
}

bool AnnouncePacer::changed(double now) {
    // The first change, or one at least an interval after the last, is spoken now; any other is
    // held.
    if (!last_ || now - *last_ >= interval_) {
        last_ = now;
        held_ = false;
        return true;
    }
    held_ = true;
    return false;
}

std::optional<double> AnnouncePacer::due() const {
    if (!held_ || !last_) return std::nullopt;
    // E.g. interval 1: changed(0) speaks, changed(0.4) holds, and due() gives 1.
    return *last_ + interval_;
}

void AnnouncePacer::announced(double now) {
    last_ = now;
    held_ = false;
}

}  // namespace ui::toolkit::access
