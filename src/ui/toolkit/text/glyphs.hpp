// Which glyphs a size bakes. Every size gets Latin, U+FFFD and the
// characters of the program's own strings. Untrusted text (file names,
// paths, error texts) may hold any character; a size gets those only once a
// text drawn in it holds them (or, for a size that draws such text, once it
// is about to be drawn), so the atlas holds what was drawn and no more, and
// the first frame has few glyphs to rasterise.
#pragma once

#include <imgui.h>

#include <bitset>
#include <cstddef>
#include <string_view>
#include <vector>

namespace ui::toolkit::text {

// Every character above U+007F that the program's own strings use, sorted.
const std::vector<ImWchar>& program_characters();

// The characters one size bakes: Latin, U+2026 and U+FFFD, the program's
// own characters, and what texts drawn in that size have added.
class GlyphSet {
public:
    GlyphSet();

    bool has(ImWchar c) const { return bits_.test(c); }
    std::size_t size() const { return bits_.count(); }

    // Adds every character of the text, as ImGui reads it, that the set
    // lacks. Bytes that are no text read as U+FFFD, which every size has;
    // control characters are never added. Returns how many were new.
    std::size_t add_text(std::string_view text);
    // Adds every character of the other set; returns how many were new.
    std::size_t add_all(const GlyphSet& other);

    // Zero-terminated ImGui range list of the set.
    std::vector<ImWchar> ranges() const;

private:
    std::bitset<0x10000> bits_;
};

// Whether the character may be added to a size: not a control character
// and not half of a surrogate pair.
bool drawable(unsigned codepoint);

}  // namespace ui::toolkit::text
