// Which keys wait to be offered, and for which the window waits.
#include "ui/toolkit/access/key_line.hpp"

#include <algorithm>
#include <utility>

namespace ui::toolkit::access {

std::optional<std::uint64_t> KeyLine::hand_over(KeyOffer key, bool wait, Clock::time_point now) {
    // Measured from the key the listeners have had longest without an
    // answer, not from the one being offered now: keys handed over behind
    // a hung listener would each wait anew once it moves on.
    const std::optional<Clock::time_point> oldest = offering_handed_ ? offering_handed_
                                                    : keys_.empty()   ? std::nullopt
                                                                      : std::optional(keys_.front().handed);
    if (oldest && now - *oldest >= STUCK_AFTER) wait = false;
    const auto down = std::find(down_.begin(), down_.end(), key.keycode);
    if (key.press) {
        // A listener stuck in its call would have every key typed meanwhile
        // wait here for it, without end. Past the bound a press is not
        // offered: it goes to the window at once, in its place among the
        // window's events, as with no listener. Told of it only once it came
        // back, a screen reader would act on keys long gone by; a key is
        // better missed by it than spoken or obeyed out of its time.
        if (presses_ >= PRESSES_AT_MOST) return std::nullopt;
        if (down == down_.end()) down_.push_back(key.keycode);
        ++presses_;
    } else {
        // A release follows the press the listeners were told of, even past
        // the bound (a screen reader must not think a key is still held: at
        // most one release for each key held), and only that press: a key
        // whose press they missed is not theirs.
        if (down == down_.end()) return std::nullopt;
        down_.erase(down);
    }
    const std::uint64_t ticket = wait ? next_ticket_++ : 0;
    keys_.push_back(Entry{std::move(key), ticket, now});
    return ticket;
}

std::optional<KeyLine::Entry> KeyLine::take() {
    if (keys_.empty()) return std::nullopt;
    Entry next = std::move(keys_.front());
    keys_.pop_front();
    if (next.key.press) --presses_;
    offering_handed_ = next.handed;
    return next;
}

void KeyLine::answered() { offering_handed_.reset(); }

}  // namespace ui::toolkit::access
