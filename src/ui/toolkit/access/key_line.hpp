// The keys the frame loop hands to the bridge's thread, in the order they
// came, waiting to be offered to ATK's key listeners: which of them the
// window waits for, and how many may wait at all. Plain logic over a clock
// it is given; the bridge keeps it under its lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "ui/toolkit/access/access_bridge.hpp"

namespace ui::toolkit::access {

class KeyLine {
public:
    using Clock = std::chrono::steady_clock;

    // A listener that has had a key this long unanswered holds up the keys
    // after it: they are still offered, in order, but the window no longer
    // waits for them.
    static constexpr std::chrono::milliseconds STUCK_AFTER = KEY_VERDICT_WITHIN;
    // Presses waiting to be offered past which a press is not offered.
    static constexpr std::size_t PRESSES_AT_MOST = 64;

    struct Entry {
        KeyOffer key;
        std::uint64_t ticket = 0;  // of its verdict; 0: none is waited for
        Clock::time_point handed{};
    };

    // Takes a key to offer; `wait`: the window would wait for its verdict.
    // The ticket of that verdict (0 when the window is not to wait), or none
    // when the key is not offered at all.
    std::optional<std::uint64_t> hand_over(KeyOffer key, bool wait, Clock::time_point now);
    // The next key to offer, if any: the listeners are told of it until
    // answered() says they have been.
    std::optional<Entry> take();
    void answered();

    std::size_t waiting() const { return keys_.size(); }

private:
    std::deque<Entry> keys_;
    // When the key the listeners are being told of was handed over.
    std::optional<Clock::time_point> offering_handed_;
    // The keys whose press the listeners were handed and not yet the release.
    std::vector<std::uint16_t> down_;
    std::size_t presses_ = 0;  // among keys_
    std::uint64_t next_ticket_ = 1;
};

}  // namespace ui::toolkit::access
