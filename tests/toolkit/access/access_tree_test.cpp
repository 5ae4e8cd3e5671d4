// How the bridge follows one published record with the next: which entries
// a screen reader keeps (perhaps renamed) and which come and go, in an order
// that turns the old list into the new one; and the pace of announcements.
#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/toolkit/access/access_tree.hpp"

namespace {

using ui::toolkit::access::AnnouncePacer;
using ui::toolkit::access::bus_text;
using ui::toolkit::access::EntryKey;
using ui::toolkit::access::follow;

// These values go in EntryKey's third field; widget keys carry an id and no label, text keys id 0
// and a label.
constexpr std::uint8_t BUTTON = 0;
constexpr std::uint8_t LABEL = 2;

EntryKey widget(std::uint32_t id, std::uint32_t window = 1) { return {1, window, BUTTON, id, {}}; }
EntryKey text(const char* label, std::uint32_t window = 1) { return {1, window, LABEL, 0, label}; }

using Follows = std::vector<std::optional<std::size_t>>;

// follow gives, for each entry after, the index of the entry before that it continues, or nullopt
// for a new one. For example, w1, w2 becoming w1, w9, w2 gives 0, nullopt, 1. A swapped pair keeps
// only one, since the kept entries must stay in order.
TEST(AccessFollow, EntriesContinueInOrderAndTextsRenamedInPlace) {
    struct Case {
        const char* name;
        std::vector<EntryKey> before;
        std::vector<EntryKey> after;
        Follows want;
    };
    const std::vector<Case> cases = {
        {"the same frame", {text("a"), widget(7), text("b")}, {text("a"), widget(7), text("b")}, {0, 1, 2}},
        {"a widget came between", {widget(1), widget(2)}, {widget(1), widget(9), widget(2)}, {0, std::nullopt, 1}},
        {"a widget went", {widget(1), widget(2), widget(3)}, {widget(1), widget(3)}, {0, 2}},
        {"a progress text changed in place", {text("Vorlix"), text("12/40"), widget(5)},
         {text("Vorlix"), text("13/40"), widget(5)}, {0, 1, 2}},
        {"a text changed at the end", {widget(5), text("old")}, {widget(5), text("new")}, {0, 1}},
        {"a text of another window does not take the place", {widget(5), text("old", 1), widget(6)},
         {widget(5), text("new", 2), widget(6)}, {0, std::nullopt, 2}},
        {"two texts alike keep their order", {text("x"), text("x")}, {text("x"), text("x")}, {0, 1}},
        {"one of two texts alike went", {text("x"), widget(1), text("x")}, {text("x"), widget(1)}, {0, 1}},
        {"a widget that moved before another is new", {widget(1), widget(2)}, {widget(2), widget(1)},
         {1, std::nullopt}},
        {"a widget's id is its identity, not its label", {{1, 1, BUTTON, 4, "old"}}, {{1, 1, BUTTON, 4, "new"}},
         {0}},
        {"nothing before", {}, {widget(1)}, {std::nullopt}},
        {"nothing after", {widget(1)}, {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(follow(c.before, c.after), c.want) << c.name;
}

// Whatever indices follow returns, removing the unkept entries and then inserting or renaming must
// yield exactly the list after.
TEST(AccessFollow, RemovalsThenAdditionsTurnTheOldListIntoTheNew) {
    // Replay the events as a client does: removals from the last, then
    // additions from the first, on a list of names.
    const std::vector<EntryKey> before = {text("h"), widget(1), text("p 1"), widget(2), widget(3), text("t")};
    const std::vector<EntryKey> after = {text("h"), widget(4), text("p 2"), widget(3), widget(1), text("t"), widget(5)};
    const auto f = follow(before, after);
    // Names tell widgets from texts by a nonzero id, so a kept text that was renamed shows its new
    // label.
    const auto name = [](const EntryKey& k) { return k.id != 0 ? "w" + std::to_string(k.id) : std::string(k.label); };
    std::vector<std::string> list;
    for (const auto& k : before) list.push_back(name(k));
    std::vector<bool> kept(before.size(), false);
    for (const auto& o : f) {
        if (o) kept[*o] = true;
    }
    // Removal runs from the last index so that erasing one entry does not shift the indices still
    // to be checked.
    for (std::size_t i = before.size(); i-- > 0;) {
        if (!kept[i]) list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // After the removals the kept entries stand in the new order. Walking from the first index,
    // each new entry is inserted at its final place j, and each kept one already sits at j.
    for (std::size_t j = 0; j < after.size(); ++j) {
        if (f[j]) {
            list[j] = name(after[j]);  // renamed in place
        } else {
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(j), name(after[j]));
        }
    }
    std::vector<std::string> want;
    for (const auto& k : after) want.push_back(name(k));
    EXPECT_EQ(list, want);
}

// Each byte that cannot start or finish a character becomes U+FFFD. A cut-short pair of bytes
// therefore gives two replacements and an encoded surrogate three, and a zero byte is replaced
// too.
TEST(AccessBusText, EveryTextPutOnTheBusIsUtf8AndAsDrawnWhenItWas) {
    using namespace std::string_literals;
    const struct {
        const char* name;
        std::string text;
        std::string want;
    } cases[] = {
        {"a text as drawn", "~/Library/Caches/살펴보기 — 12 %", "~/Library/Caches/살펴보기 — 12 %"},
        {"bytes that begin no character", "a\xff\xfe" "b", "a\uFFFD\uFFFD" "b"},
        {"a character cut short", "ab\xea\xb0", "ab\uFFFD\uFFFD"},
        {"an encoded surrogate", "\xed\xa0\x80x", "\uFFFD\uFFFD\uFFFDx"},
        {"a zero byte inside", "a\0b"s, "a\uFFFD" "b"},
        {"nothing", "", ""},
    };
    for (const auto& c : cases) {
        const std::string got = bus_text(c.text);
        EXPECT_EQ(got, c.want) << c.name;
        // glib checks validity on its own, apart from the wanted string.
        EXPECT_TRUE(g_utf8_validate(got.data(), static_cast<gssize>(got.size()), nullptr)) << c.name;
    }
}

TEST(AnnouncePacer, AFastChangingTextIsAnnouncedOnceAnIntervalWithItsLatestName) {
    // A name's interval, and a page's progress notice's, longer.
    for (const double interval : {AnnouncePacer::INTERVAL, AnnouncePacer::NOTICE_INTERVAL}) {
        SCOPED_TRACE(interval);
        AnnouncePacer p(interval);
        EXPECT_DOUBLE_EQ(p.interval(), interval);
        // A first change is announced at once, and nothing is left due.
        EXPECT_TRUE(p.changed(10.0));
        EXPECT_FALSE(p.due());
        EXPECT_FALSE(p.changed(10.1));
        // Changes inside the interval are held back, and due() then names the interval's end, 10 +
        // interval, for announcing the latest one.
        EXPECT_FALSE(p.changed(10.0 + interval * 0.9));
        ASSERT_TRUE(p.due());
        EXPECT_DOUBLE_EQ(*p.due(), 10.0 + interval);
        p.announced(10.0 + interval);
        EXPECT_FALSE(p.due());
        // Half an interval after the last announcement is still too soon, so this change waits.
        EXPECT_FALSE(p.changed(10.0 + interval * 1.5));
        // A change after a quiet interval is announced at once.
        p.announced(20.0);
        // A full interval since the last announcement lets a change through immediately.
        EXPECT_TRUE(p.changed(20.0 + interval));
    }
    // The notice interval must be at least three seconds.
    EXPECT_GE(AnnouncePacer::NOTICE_INTERVAL, 3.0) << "a progress notice every few seconds at most";
}

}  // namespace
