// The characters baked at the sizes of the program's own strings come from
// the sources: every phrase the program shows is covered.
#include "ui/toolkit/glyphs.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "ui/app.hpp"
#include "ui/text.hpp"

namespace {

// The code points of a UTF-8 text above U+007F.
std::vector<ImWchar> wide_chars(std::string_view s) {
    // Decodes by lead byte: bytes below 0x80 are skipped, a lead byte whose high nibble is 0xE
    // starts a three-byte sequence, and any other is read as two bytes. The low four or five bits
    // of the lead byte are then extended by six bits from each following byte. Example: the em
    // dash is E2 80 94, so cp goes 0x2, then 0x80, then 0x2014.
    std::vector<ImWchar> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = (b & 0xF0) == 0xE0 ? 3 : 2;
        unsigned cp = len == 3 ? (b & 0x0F) : (b & 0x1F);
        for (std::size_t k = 1; k < len; ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(static_cast<ImWchar>(cp));
        i += len;
    }
    return out;
}

TEST(Glyphs, TheProgramsOwnPhrasesAreAllCovered) {
    // The list must be sorted and free of repeats, because the loop below looks characters up with
    // binary_search, which needs a sorted range.
    const auto& chars = ui::toolkit::program_characters();
    ASSERT_FALSE(chars.empty());
    EXPECT_TRUE(std::is_sorted(chars.begin(), chars.end()));
    EXPECT_EQ(std::adjacent_find(chars.begin(), chars.end()), chars.end());
    // The phrases mix named constants, text built at run time and a literal holding an em dash and
    // Hangul, so each way the program produces text is checked.
    for (const std::string& phrase :
         {std::string(ui::SELF_TEST_HOME_ONLY), std::string(ui::QUIT_GUARD_FAILED),
          ui::text::skip_reason(engine::SkipReason::of(engine::SkipReason::Kind::IdentityChanged)),
          ui::text::path_error("moved", 0), std::string("Vorlix — 시험용 홈")}) {
        for (const ImWchar c : wide_chars(phrase)) {
            // On failure, the message names the phrase and the missing code point in hex.
            EXPECT_TRUE(std::binary_search(chars.begin(), chars.end(), c)) << phrase << " U+" << std::hex << c;
        }
    }
}

TEST(Glyphs, RangeListsAreZeroTerminatedAndOnlyTheFullOneHoldsAllOfHangul) {
    const ui::toolkit::GlyphPlan plan = ui::toolkit::glyph_plan();
    // Reads the list as [low, high] pairs. The bound i + 1 < size stops before the unpaired
    // trailing zero, so the terminator is never taken as a range.
    const auto covers = [](const std::vector<ImWchar>& ranges, ImWchar c) {
        for (std::size_t i = 0; i + 1 < ranges.size(); i += 2) {
            if (ranges[i] <= c && c <= ranges[i + 1]) return true;
        }
        return false;
    };
    // Both the full list and the own-phrases list must keep the same shape.
    for (const auto* list : {&plan.full, &plan.own}) {
        ASSERT_FALSE(list->empty());
        EXPECT_EQ(list->back(), 0);
        // An odd size means whole pairs plus the single terminating zero.
        EXPECT_EQ(list->size() % 2, 1U);
        EXPECT_TRUE(covers(*list, 'A'));
        // U+FFFD, the replacement character, must be drawable from either list.
        EXPECT_TRUE(covers(*list, 0xFFFD));
    }
    // U+AC00 and U+D7A3 are the first and last Hangul syllables, so the full list covers the whole
    // block.
    EXPECT_TRUE(covers(plan.full, 0xAC00));
    EXPECT_TRUE(covers(plan.full, 0xD7A3));
    // The own list lacks the last syllable, so it does not cover the whole block.
    EXPECT_FALSE(covers(plan.own, 0xD7A3));
}

}  // namespace
