// How one published accessibility record follows another: which widgets of
// the new frame are those a screen reader already knows (the same object,
// perhaps with a new name or state) and which came or went. Plain logic, so
// that the bridge's events can be checked without a bus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ui::toolkit::access {

// What identifies an entry of a published list from one frame to the next.
struct EntryKey {
    std::uint32_t root = 0;    // the top-level window
    std::uint32_t window = 0;  // the window it is drawn in
    std::uint8_t kind = 0;     // the role, or the bridge's own kinds of entry
    std::uint32_t id = 0;      // the widget's id; 0 for a text
    std::string_view label;    // tells texts apart (an id tells widgets apart)
};

// For each entry of `after`, the entry of `before` it continues, if any.
// A widget continues the one of the same window, kind and id; a text the
// first unclaimed one of the same window, kind and label. Those continue
// only in their order (an entry that moved before another it followed is
// one that went and one that came), so that the removals and additions
// carried out in order turn the old list into the new one. Between two
// entries that continue, a text whose label changed continues the text in
// its place: one text of the same window and kind, where one went and one
// came.
std::vector<std::optional<std::size_t>> follow(std::span<const EntryKey> before, std::span<const EntryKey> after);

// A text as put on the bus: D-Bus drops a connection that sends anything
// but UTF-8, so bytes that begin no character become U+FFFD. The views give
// texts as drawn, already sanitized; this is the bridge's own fence.
std::string bus_text(std::string_view text);

// Paces the announcements of one entry's changing name: a text that changes
// many times a second (progress) is announced at most once an interval, the
// name it has then; the entry's name itself is always the latest.
class AnnouncePacer {
public:
    static constexpr double INTERVAL = 1.5;  // seconds: about what a short phrase takes to speak
    // A page's progress is a sentence, not a phrase, and it is spoken over
    // whatever else goes on: once in a few seconds is as often as it helps.
    static constexpr double NOTICE_INTERVAL = 5.0;

    explicit AnnouncePacer(double interval = INTERVAL) : interval_(interval) {}
    double interval() const { return interval_; }

    // The name changed at `now`: whether to announce it now. When not, call
    // due() for when the latest one is to be announced.
    bool changed(double now);
    // When a held-back announcement is due; none when none is held.
    std::optional<double> due() const;
    // The held-back announcement was made at `now`.
    void announced(double now);

private:
    double interval_;
    std::optional<double> last_;
    bool held_ = false;
};

}  // namespace ui::toolkit::access
