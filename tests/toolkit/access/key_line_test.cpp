// The keys waiting on the bridge's thread for ATK's key listeners: the
// window waits for a key only while the listeners answer within a second of
// the oldest key they have, and a listener that hangs in its call leaves a
// bounded line behind, every press past it going to the window unoffered.
#include "ui/toolkit/access/key_line.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;
using ui::toolkit::access::KeyOffer;
using ui::toolkit::access::KeyLine;

constexpr std::uint16_t X_TAB = 23;  // X key codes
constexpr std::uint16_t X_SPACE = 65;

KeyOffer press(std::uint16_t keycode) { return KeyOffer{true, 0, keycode, 0, {}, {}, 0}; }
KeyOffer release(std::uint16_t keycode) { return KeyOffer{false, 0, keycode, 0, {}, {}, 0}; }

// The keys the listeners are told of, in order, until none waits.
std::vector<KeyOffer> offer_all(KeyLine& line) {
    std::vector<KeyOffer> out;
    while (auto next = line.take()) {
        out.push_back(next->key);
        line.answered();
    }
    return out;
}

TEST(KeyLine, TheWindowWaitsForAKeyWhileTheListenersAnswerWithinASecondOfTheOldestKeyTheyHave) {
    const auto t0 = KeyLine::Clock::now();
    // What each press handed over at its moment gives: a ticket, or 0 (the
    // window does not wait for it).
    struct Case {
        const char* name;
        std::vector<int> handed_ms;  // the presses, each of its own key
        std::vector<int> taken_ms;   // when the listeners start on each, in turn
        std::vector<int> answered_ms;
        std::vector<bool> waited;
    };
    const std::vector<Case> cases = {
        {"listeners that keep up", {0, 2000, 4000}, {0, 2000, 4000}, {10, 2010, 4010}, {true, true, true}},
        {"a key handed over behind one the listeners have held a second: not waited for",
         {0, 500, 1000},
         {0},
         {},
         {true, true, false}},
        // The listeners moved on to the second key at 1500, which they have
        // had since 500: the key after it is not waited for either.
        {"a hung listener that moves on is still a second behind",
         {0, 500, 1500},
         {0, 1500},
         {1500},
         {true, true, false}},
        {"a key waiting its turn on a busy thread counts as held", {0, 1000}, {}, {}, {true, false}},
        {"listeners that caught up: the next key is waited for again",
         {0, 1000, 3000},
         {0, 2000},
         {2000, 2001},
         {true, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyLine line;
        std::size_t taken = 0;
        std::size_t answered = 0;
        std::vector<bool> waited;
        for (std::size_t i = 0; i < c.handed_ms.size(); ++i) {
            const int at = c.handed_ms[i];
            // What the listeners did with the keys before this one, by then.
            while (true) {
                const bool take_next =
                    taken < i && taken < c.taken_ms.size() && c.taken_ms[taken] <= at && taken == answered;
                const bool answer_next = answered < taken && answered < c.answered_ms.size() &&
                                         c.answered_ms[answered] <= at;
                if (take_next) {
                    ASSERT_TRUE(line.take());
                    ++taken;
                } else if (answer_next) {
                    line.answered();
                    ++answered;
                } else {
                    break;
                }
            }
            const auto ticket =
                line.hand_over(press(static_cast<std::uint16_t>(10 + i)), true, t0 + std::chrono::milliseconds(at));
            ASSERT_TRUE(ticket.has_value());
            waited.push_back(*ticket != 0);
        }
        EXPECT_EQ(waited, c.waited);
    }
}

TEST(KeyLine, TheTicketsOfTheKeysWaitedForFollowOneAnother) {
    const auto t0 = KeyLine::Clock::now();
    KeyLine line;
    EXPECT_EQ(line.hand_over(press(X_TAB), true, t0), 1U);
    EXPECT_EQ(line.hand_over(release(X_TAB), false, t0), 0U) << "a release is offered, never waited for";
    EXPECT_EQ(line.hand_over(press(X_SPACE), false, t0), 0U) << "offered, not waited for";
    EXPECT_EQ(line.hand_over(press(X_SPACE), true, t0), 2U) << "a repeat";
    EXPECT_EQ(line.waiting(), 4U);
}

TEST(KeyLine, AListenerThatHangsInItsCallLeavesABoundedLineAndThePressesPastItGoUnoffered) {
    const auto t0 = KeyLine::Clock::now();
    KeyLine line;
    ASSERT_TRUE(line.hand_over(press(X_TAB), true, t0));
    ASSERT_TRUE(line.take());  // and it never answers
    // A thousand taps while it hangs, a key held down through them all.
    ASSERT_TRUE(line.hand_over(press(X_SPACE), true, t0));
    std::size_t offered = 0;
    std::size_t not_offered = 0;
    for (int i = 0; i < 1000; ++i) {
        const auto key = static_cast<std::uint16_t>(30 + i % 20);
        for (const KeyOffer& k : {press(key), release(key)}) {
            const auto ticket = line.hand_over(k, k.press, t0 + std::chrono::milliseconds(10 * i));
            if (ticket) {
                ++offered;
            } else {
                ++not_offered;
            }
        }
        ASSERT_LE(line.waiting(), 2 * KeyLine::PRESSES_AT_MOST);
    }
    EXPECT_EQ(offered, 2 * (KeyLine::PRESSES_AT_MOST - 1)) << "the taps up to the bound, each whole";
    EXPECT_EQ(not_offered, 2000 - offered) << "every press after them, and its release";
    // The held key's release follows its press past the bound: a listener
    // is never left with a key it thinks is down.
    EXPECT_TRUE(line.hand_over(release(X_SPACE), false, t0 + 10s));
    EXPECT_EQ(line.hand_over(press(X_TAB), true, t0 + 10s), std::nullopt);

    // The listener comes back: the keys it missed are not told to it, and
    // the keys after them are offered again.
    line.answered();
    const std::vector<KeyOffer> told = offer_all(line);
    ASSERT_EQ(told.size(), 2 * KeyLine::PRESSES_AT_MOST);
    EXPECT_EQ(told.front(), press(X_SPACE));
    EXPECT_EQ(told.back(), release(X_SPACE));
    EXPECT_EQ(told[1], press(30));
    EXPECT_EQ(told[2], release(30));
    const auto again = line.hand_over(press(X_TAB), true, t0 + 11s);
    ASSERT_TRUE(again.has_value());
    EXPECT_NE(*again, 0U) << "waited for, now that the listener answers";
}

TEST(KeyLine, AReleaseWhosePressTheListenersMissedIsNotTheirs) {
    const auto t0 = KeyLine::Clock::now();
    KeyLine line;
    EXPECT_EQ(line.hand_over(release(X_TAB), false, t0), std::nullopt);
    EXPECT_EQ(line.waiting(), 0U);
}

}  // namespace
