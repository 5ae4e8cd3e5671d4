// Composing to NFC with utf8proc, after a quick look that skips the text
// composing cannot change.
#include "ui/text/display_text.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ui {

namespace {

// Hangul jamo compose by rule rather than by table.
constexpr utf8proc_int32_t JAMO_FIRST = 0x1100;
constexpr utf8proc_int32_t JAMO_LAST = 0x11FF;
// The precomposed syllables.
constexpr utf8proc_int32_t HANGUL_FIRST = 0xAC00;
constexpr utf8proc_int32_t HANGUL_LAST = 0xD7A3;
// Where a character that joins the one before it may be: the scripts that
// compose lie in the first two planes; past them lie ideographs (whose
// decompositions are single characters), tags and private use.
constexpr utf8proc_int32_t SECONDS_END = 0x20000;
// A canonical decomposition is a few characters long.
constexpr utf8proc_ssize_t DECOMPOSITION_ROOM = 8;

// The character's canonical decomposition into `out` (the character itself
// when it has none), through the library's public call; its length.
utf8proc_ssize_t decomposition(utf8proc_int32_t cp, utf8proc_int32_t (&out)[DECOMPOSITION_ROOM]) {
    int boundclass = 0;
    return utf8proc_decompose_char(cp, out, DECOMPOSITION_ROOM, UTF8PROC_DECOMPOSE, &boundclass);
}

// The characters that may join one before them: every character a
// canonical decomposition holds after its first. Found once from the
// decompositions themselves, so that no table of the library's own making
// is read.
class Seconds {
public:
    Seconds() : marked_(static_cast<std::size_t>(SECONDS_END)) {
        for (utf8proc_int32_t cp = 0; cp < SECONDS_END; ++cp) {
            if (!utf8proc_codepoint_valid(cp) || (cp >= HANGUL_FIRST && cp <= HANGUL_LAST)) continue;
            utf8proc_int32_t parts[DECOMPOSITION_ROOM];
            const utf8proc_ssize_t n = std::min(decomposition(cp, parts), DECOMPOSITION_ROOM);
            for (utf8proc_ssize_t i = 1; i < n; ++i) {
                if (parts[i] >= 0 && parts[i] < SECONDS_END) marked_[static_cast<std::size_t>(parts[i])] = true;
            }
        }
    }
    bool has(utf8proc_int32_t cp) const { return cp >= 0 && cp < SECONDS_END && marked_[static_cast<std::size_t>(cp)]; }

private:
    std::vector<bool> marked_;
};

const Seconds& seconds() {
    static const Seconds all;
    return all;
}

// Whether composing may change the character or the one before it. No
// such character means the text is already NFC: nothing decomposes,
// nothing reorders, no pair composes. Invalid UTF-8 counts as unchanged.
bool may_change(std::string_view text) {
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    auto left = static_cast<utf8proc_ssize_t>(text.size());
    while (left > 0) {
        if (*p < 0x80) {
            ++p;
            --left;
            continue;
        }
        // A precomposed Hangul syllable (U+AC00 to U+D7A3, lead byte EA to
        // ED): composing never changes it, only a loose jamo after it,
        // which is looked at in its own turn. Most of the window's own text
        // is made of these.
        if (left >= 3 && p[0] >= 0xEA && p[0] <= 0xED && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
            const auto cp = static_cast<utf8proc_int32_t>(((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
            if (cp >= HANGUL_FIRST && cp <= HANGUL_LAST) {
                p += 3;
                left -= 3;
                continue;
            }
        }
        utf8proc_int32_t cp = 0;
        const utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
        if (n <= 0) return false;
        if (cp >= JAMO_FIRST && cp <= JAMO_LAST) return true;
        if (utf8proc_get_property(cp)->combining_class != 0 || seconds().has(cp)) return true;
        utf8proc_int32_t parts[DECOMPOSITION_ROOM];
        if (decomposition(cp, parts) != 1 || parts[0] != cp) return true;
        p += n;
        left -= n;
    }
    return false;
}

struct FreeDeleter {
    void operator()(utf8proc_uint8_t* p) const { std::free(p); }
};

// The text mapped by utf8proc with `options`; none when it cannot be.
std::optional<std::string> mapped(std::string_view text, int options) {
    utf8proc_uint8_t* out = nullptr;
    const utf8proc_ssize_t n =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                     &out, static_cast<utf8proc_option_t>(options));
    const std::unique_ptr<utf8proc_uint8_t, FreeDeleter> owned(out);
    if (n < 0 || out == nullptr) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
}

constexpr int NFC = UTF8PROC_STABLE | UTF8PROC_COMPOSE;
constexpr int NFD = UTF8PROC_STABLE | UTF8PROC_DECOMPOSE;

// Whether `result` decomposes to what `text` does: composing only joins
// characters.
bool keeps_every_character(std::string_view text, std::string_view result) {
    const std::optional<std::string> before = mapped(text, NFD);
    const std::optional<std::string> after = mapped(result, NFD);
    return before && after && *before == *after;
}

// Whether anything may join the character to the one before it: a mark, a
// second of a composed pair, or a vowel or final consonant jamo (U+11A7
// ends no syllable).
bool joins_back(utf8proc_int32_t cp) {
    return utf8proc_get_property(cp)->combining_class != 0 || seconds().has(cp) || (cp >= 0x1161 && cp <= 0x1175) ||
           (cp >= 0x11A8 && cp <= 0x11C2);
}

// The text composed in pieces cut before each character that nothing joins
// to what comes before it, which composes as the whole does; none when a
// piece cannot be composed.
std::optional<std::string> composed_in_pieces(std::string_view text) {
    std::string out;
    const auto* begin = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    const auto size = static_cast<utf8proc_ssize_t>(text.size());
    utf8proc_ssize_t piece = 0;
    utf8proc_ssize_t at = 0;
    while (at <= size) {
        utf8proc_int32_t cp = 0;
        const utf8proc_ssize_t n = at < size ? utf8proc_iterate(begin + at, size - at, &cp) : 0;
        if (n < 0) return std::nullopt;
        if (at == size || (at > piece && !joins_back(cp))) {
            const std::optional<std::string> part =
                mapped(text.substr(static_cast<std::size_t>(piece), static_cast<std::size_t>(at - piece)), NFC);
            if (!part) return std::nullopt;
            out += *part;
            piece = at;
        }
        if (at == size) break;
        at += n;
    }
    return out;
}

}  // namespace

std::string_view composed(std::string_view text, std::string& storage) {
    if (!may_change(text)) return text;
    std::optional<std::string> result = mapped(text, NFC);
    if (!result || *result == text) return text;
    // Composing may only join characters, never drop one; some releases
    // drop a jamo that ends no syllable (U+11A7 after U+C8E0). Then the
    // pieces go one by one, and should even that lose one, the text is
    // drawn as it came.
    if (!keeps_every_character(text, *result)) {
        result = composed_in_pieces(text);
        if (!result || *result == text || !keeps_every_character(text, *result)) return text;
    }
    storage = std::move(*result);
    return storage;
}

std::string composed(std::string_view text) {
    std::string storage;
    return std::string(composed(text, storage));
}

}  // namespace ui
