// The characters every size bakes come from the sources (every phrase the
// program shows is covered); texts add exactly the characters they hold.
#include "ui/toolkit/text/glyphs.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "ui/vorlix_app.hpp"
#include "ui/text/text.hpp"

namespace {

// The code points of a UTF-8 text above U+007F.
std::vector<ImWchar> wide_chars(std::string_view s) {
    // Returns the code points in text order with duplicates kept; each ASCII byte is skipped on
    // its own.
    std::vector<ImWchar> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        // A lead byte of the form 1110xxxx starts three bytes, and any other byte at or above 0x80
        // is taken as the lead of two, so the phrases given here must hold only two- and
        // three-byte sequences. For the dash U+2014, E2 80 94: 0x2, then 0x2 << 6 | 0x00 = 0x80,
        // then 0x80 << 6 | 0x14 = 0x2014.
        const std::size_t len = (b & 0xF0) == 0xE0 ? 3 : 2;
        unsigned cp = len == 3 ? (b & 0x0F) : (b & 0x1F);
        for (std::size_t k = 1; k < len; ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(static_cast<ImWchar>(cp));
        i += len;
    }
    return out;
}

TEST(Glyphs, TheProgramsOwnPhrasesAreAllCovered) {
    const auto& chars = ui::toolkit::text::program_characters();
    ASSERT_FALSE(chars.empty());
    // The list must be sorted for the binary_search below to give the right answer.
    EXPECT_TRUE(std::is_sorted(chars.begin(), chars.end()));
    // With the list sorted, no two equal neighbours means no character appears twice.
    EXPECT_EQ(std::adjacent_find(chars.begin(), chars.end()), chars.end());
    // Phrases from the program's constants and text functions; only their characters above U+007F
    // are looked up.
    for (const std::string& phrase :
         {std::string(ui::SELF_TEST_HOME_ONLY), std::string(ui::QUIT_GUARD_FAILED),
          ui::text::skip_reason(engine::SkipReason::of(engine::SkipReason::Kind::IdentityChanged)),
          ui::text::path_error("moved", 0), std::string("Vorlix — 시험용 홈")}) {
        for (const ImWchar c : wide_chars(phrase)) {
            EXPECT_TRUE(std::binary_search(chars.begin(), chars.end(), c)) << phrase << " U+" << std::hex << c;
        }
    }
}

TEST(Glyphs, EverySizeStartsWithLatinTheReplacementCharacterAndTheProgramsOwnCharacters) {
    const ui::toolkit::text::GlyphSet set;
    for (const ImWchar c : ui::toolkit::text::program_characters()) EXPECT_TRUE(set.has(c)) << std::hex << c;
    for (const ImWchar c : {ImWchar{'A'}, ImWchar{' '}, ImWchar{0x00E9}, ImWchar{0x2026}, ImWchar{0xFFFD}}) {
        EXPECT_TRUE(set.has(c)) << std::hex << c;
    }
    // Not the whole Hangul block: a syllable no phrase of the program uses.
    EXPECT_FALSE(set.has(0xD7A3));
    // The ranges are laid out as ImGui wants them: inclusive pairs of first and last code point,
    // closed by a single zero, so the count is odd.
    const auto ranges = set.ranges();
    ASSERT_FALSE(ranges.empty());
    EXPECT_EQ(ranges.back(), 0);
    EXPECT_EQ(ranges.size() % 2, 1U);
    std::size_t listed = 0;
    for (std::size_t i = 0; i + 1 < ranges.size(); i += 2) {
        ASSERT_LE(ranges[i], ranges[i + 1]);
        if (i >= 2) {
            EXPECT_GT(ranges[i], ranges[i - 1] + 1);  // sorted, apart, merged
        }
        // Each pair is inclusive, so 0x20..0x7E counts 95 characters.
        listed += static_cast<std::size_t>(ranges[i + 1] - ranges[i]) + 1;
    }
    // The ranges list exactly the characters the set holds, none of them twice.
    EXPECT_EQ(listed, set.size());
}

TEST(Glyphs, TextsAddExactlyTheirNewCharactersAndNeverControlsOrBrokenBytes) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<ImWchar> added;
    };
    // The first case holds 뷁 twice yet adds only two characters, because a repeat is counted once.
    const std::vector<Case> cases = {
        {"new syllables", "뷁똠 뷁", {0xBDC1, 0xB620}},
        {"the program's own phrase", "정리", {}},
        {"plain Latin", "cache-2024.log", {}},
        {"C0 controls and DEL", std::string("a\x01\x1f\x7f" "b", 5), {}},
        {"a NUL byte", std::string("x\0y", 3), {}},
        {"C1 control U+0085", "\xC2\x85", {}},
        {"invalid bytes", "bad\xFF\xFEutf8", {}},
        {"a cut sequence", "\xEB\xB7", {}},
        {"an overlong slash", "\xC0\xAF", {}},
        {"a surrogate half", "\xED\xA0\x80", {}},
        {"beyond 16 bits", "\xF0\x9F\x98\x80", {}},
        {"mixed", std::string("\x01뷁\xFF똠\x7f", 9), {0xBDC1, 0xB620}},
        {"Greek and a symbol", "Ελλ≠", {0x0395, 0x03BB, 0x2260}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::toolkit::text::GlyphSet set;
        // A fresh set is the baseline a new set starts from, and what the text adds is measured
        // against it.
        const ui::toolkit::text::GlyphSet before;
        for (const ImWchar a : c.added) ASSERT_FALSE(before.has(a)) << std::hex << a;
        // add_text returns how many characters it newly added.
        EXPECT_EQ(set.add_text(c.text), c.added.size());
        EXPECT_EQ(set.size(), before.size() + c.added.size());
        for (const ImWchar a : c.added) EXPECT_TRUE(set.has(a)) << std::hex << a;
        EXPECT_TRUE(set.has(0xFFFD));
        // A second time adds nothing.
        EXPECT_EQ(set.add_text(c.text), 0U);
    }
}

}  // namespace
