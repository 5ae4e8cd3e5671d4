// Text composed for drawing: decomposed names come out whole, everything
// else as it went in.
#include "ui/text/display_text.hpp"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "engine/format.hpp"

namespace {

TEST(DisplayText, ComposesDecomposedTextAndLeavesEverythingElseAsItIs) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"Hangul stored as jamo", "\u1112\u1161\u11AB\u1100\u1173\u11AF", "한글"},
        {"a syllable and a final jamo", "\uD558\u11AB", "한"},
        {"jamo inside a path", "~/Downloads/\u1112\u1161\u11AB.txt", "~/Downloads/한.txt"},
        {"Latin with combining marks", "Cafe\u0301 A\u030Angstro\u0308m", "Café Ångström"},
        {"marks in either order", "a\u0302\u0323 a\u0323\u0302", "\u1EAD \u1EAD"},
        {"a mark with nothing to join", "x\u0301", "x\u0301"},
        {"a singleton", "\u212B", "\u00C5"},
        {"already composed Hangul", "한글 폴더", "한글 폴더"},
        {"already composed Latin", "Résumé", "Résumé"},
        {"a composition exclusion stays apart", "\u0915\u093C", "\u0915\u093C"},
        {"a jamo that cannot end a syllable stays after it", "\uC8E0\u11A7", "\uC8E0\u11A7"},
        {"a syllable's jamo and one that cannot end it", "\u110C\u116D\u11A7\u0301", "\uC8E0\u11A7\u0301"},
        {"ASCII", "~/Library/Caches/com.example.app", "~/Library/Caches/com.example.app"},
        {"empty", "", ""},
        {"invalid bytes", "\xff\xfe\xc3(", "\xff\xfe\xc3("},
        {"jamo before broken bytes", "\u1112\u1161\xe2\x82", "\u1112\u1161\xe2\x82"},
        {"a syllable cut short", "\xea\xb0 \xed\x9e", "\xea\xb0 \xed\x9e"},
        {"a lone surrogate", "\xed\xa0\x80\u1112\u1161", "\xed\xa0\x80\u1112\u1161"},
        {"an embedded zero", std::string("e\0\u0301", 4), std::string("e\0\u0301", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ui::composed(c.in), c.out);
        std::string storage;
        const std::string_view view = ui::composed(c.in, storage);
        EXPECT_EQ(view, c.out);
        // Unchanged text is handed back without a copy.
        if (c.in == c.out) {
            EXPECT_EQ(view.data(), c.in.data());
            EXPECT_TRUE(storage.empty());
        }
    }
}

std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Every precomposed syllable and its neighbours on either side of the
// range: alone each stays as it is, uncopied; a mark after it stays
// apart; a final jamo after a syllable without one joins it.
TEST(DisplayText, EverySyllableStaysAndOnlyAFinalJamoAfterItJoins) {
    for (char32_t c = 0xABFF; c <= 0xD7A4; ++c) {
        const std::string s = utf8(c);
        std::string storage;
        const std::string_view view = ui::composed(s, storage);
        ASSERT_EQ(view, s) << std::hex << static_cast<unsigned>(c);
        ASSERT_EQ(view.data(), s.data()) << std::hex << static_cast<unsigned>(c);
        ASSERT_EQ(ui::composed(s + "\u0301"), s + "\u0301") << std::hex << static_cast<unsigned>(c);
        const bool syllable = c >= 0xAC00 && c <= 0xD7A3;
        const bool has_final = syllable && (c - 0xAC00) % 28 != 0;
        const std::string joined = syllable && !has_final ? utf8(c + 1) : s + "\u11A8";
        ASSERT_EQ(ui::composed(s + "\u11A8"), joined) << std::hex << static_cast<unsigned>(c);
    }
}

// What utf8proc makes of `text` with `options`, called directly.
std::optional<std::string> mapped(const std::string& text, int options) {
    utf8proc_uint8_t* out = nullptr;
    const utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                            static_cast<utf8proc_ssize_t>(text.size()), &out,
                                            static_cast<utf8proc_option_t>(options));
    if (n < 0 || out == nullptr) {
        std::free(out);
        return std::nullopt;
    }
    std::string result(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
    std::free(out);
    return result;
}

std::optional<std::string> nfd(const std::string& text) { return mapped(text, UTF8PROC_STABLE | UTF8PROC_DECOMPOSE); }

std::string utf8_of(utf8proc_int32_t cp) {
    utf8proc_uint8_t buf[4];
    const utf8proc_ssize_t n = utf8proc_encode_char(cp, buf);
    return std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

// Every character of the planes where characters compose, alone and as its
// canonical decomposition: composed, it is what composing the whole text
// makes (the quick look skips no text that composing changes), and it
// always decomposes to what the text does (no character is lost).
TEST(DisplayText, EveryCharacterAndItsDecompositionComposeAsTheWholeTextDoes) {
    int checked = 0;
    for (utf8proc_int32_t cp = 0x80; cp < 0x20000; ++cp) {
        if (!utf8proc_codepoint_valid(cp)) continue;
        const std::string alone = utf8_of(cp);
        const std::optional<std::string> apart = nfd(alone);
        ASSERT_TRUE(apart.has_value());
        for (const std::string& text : {alone, *apart, "a" + alone, alone + "\u0301"}) {
            const std::string shown = ui::composed(text);
            const std::optional<std::string> whole = mapped(text, UTF8PROC_STABLE | UTF8PROC_COMPOSE);
            ASSERT_TRUE(whole.has_value());
            ASSERT_EQ(nfd(shown), nfd(text)) << std::hex << cp;
            if (nfd(*whole) == nfd(text)) {
                ASSERT_EQ(shown, *whole) << std::hex << cp;
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 100000);
}

// A syllable without a final consonant followed by every jamo that may or
// may not end it, and the same as loose jamo: nothing is lost.
TEST(DisplayText, ASyllableAndAJamoAfterItLoseNoCharacter) {
    for (utf8proc_int32_t lv = 0xAC00; lv <= 0xD7A3; lv += 28) {
        for (utf8proc_int32_t t = 0x11A0; t <= 0x11FF; ++t) {
            for (const std::string& text : {utf8_of(lv) + utf8_of(t), *nfd(utf8_of(lv)) + utf8_of(t)}) {
                const std::string shown = ui::composed(text);
                ASSERT_EQ(nfd(shown), nfd(text)) << std::hex << lv << " " << t;
                // A final consonant joins its syllable.
                if (t >= 0x11A8 && t <= 0x11C2) {
                    ASSERT_EQ(shown, utf8_of(lv + (t - 0x11A7))) << std::hex << lv << " " << t;
                }
            }
        }
    }
}

TEST(DisplayText, WhatTheEngineSanitizedComesOutAsItWentIn) {
    // Controls, DEL, bidirectional overrides and broken bytes: the engine
    // shows them as "?" and U+FFFD, which composing keeps.
    const std::string raws[] = {
        "tab\there\x01\x1b[31m\x7f",
        "evil\u202Etxt.exe\u2066x\u2069",
        "\xff\xfe\xc3(invalid\xe2\x82",
        "\xc2\x85next\xc2\x9f",
        "mixed\u1112\u1161\xff\u0301",
    };
    for (const std::string& raw : raws) {
        const std::string shown = engine::format::display_name(raw);
        SCOPED_TRACE(shown);
        std::string expected = shown;
        // Only the jamo of the last one compose; its U+FFFD takes no mark.
        if (raw.starts_with("mixed")) expected = "mixed\uD558\uFFFD\u0301";
        EXPECT_EQ(ui::composed(shown), expected);
        EXPECT_EQ(ui::composed(ui::composed(shown)), expected) << "composing twice changes nothing";
    }
}

}  // namespace
