// Composing to NFC with utf8proc, after a quick look that skips the text
// composing cannot change.
#include "ui/display_text.hpp"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

namespace ui {

namespace {

// Hangul jamo compose by rule rather than by table, so utf8proc's
// character properties do not mark them.
constexpr utf8proc_int32_t JAMO_FIRST = 0x1100;
constexpr utf8proc_int32_t JAMO_LAST = 0x11FF;
// The precomposed syllables.
constexpr utf8proc_int32_t HANGUL_FIRST = 0xAC00;
constexpr utf8proc_int32_t HANGUL_LAST = 0xD7A3;
// A character that may only follow another one in a composed pair.
constexpr utf8proc_uint16_t COMB_SECOND = 0x8000;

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
        const utf8proc_property_t* prop = utf8proc_get_property(cp);
        const bool decomposes = prop->decomp_seqindex != UINT16_MAX && prop->decomp_type == 0;
        const bool second = prop->comb_index != UINT16_MAX && prop->comb_index >= COMB_SECOND;
        if (prop->combining_class != 0 || decomposes || second || (cp >= JAMO_FIRST && cp <= JAMO_LAST)) return true;
        p += n;
        left -= n;
    }
    return false;
}

struct FreeDeleter {
    void operator()(utf8proc_uint8_t* p) const { std::free(p); }
};

}  // namespace

std::string_view composed(std::string_view text, std::string& storage) {
    if (!may_change(text)) return text;
    utf8proc_uint8_t* out = nullptr;
    const utf8proc_ssize_t n =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                     &out, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    const std::unique_ptr<utf8proc_uint8_t, FreeDeleter> owned(out);
    if (n < 0 || out == nullptr) return text;
    const std::string_view result(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
    if (result == text) return text;
    storage.assign(result);
    return storage;
}

std::string composed(std::string_view text) {
    std::string storage;
    return std::string(composed(text, storage));
}

}  // namespace ui
