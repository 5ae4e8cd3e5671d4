// Build tool: lists every character above U+007F (within the 16-bit range
// the window's font atlas takes) that the given source files use, so that
// the window can bake its own strings' glyphs at every size. Writes the
// list only when it changed, so that an unchanged list rebuilds nothing.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

namespace {

// Decodes the text as UTF-8 by hand and adds each well-formed code point from U+0080 to U+FFFF,
// except surrogates, to out. Malformed bytes are skipped one at a time, so a bad file never fails
// the scan.
void scan(const std::string& text, std::set<std::uint32_t>& out) {
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
            cp = b & 0x07;
        } else {
            // A stray continuation byte, or a lead byte from 0xF8 to 0xFF, is skipped as a single
            // byte.
            ++i;
            continue;
        }
        // A sequence cut off by the end of the text ends the scan, because no bytes follow it.
        if (i + len > text.size()) break;
        bool ok = true;
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) ok = false;
            // For example, "é" is C3 A9: the lead gives 0x03, then 0x03 << 6 | 0x29 = 0xE9.
            cp = cp << 6 | (c & 0x3F);
        }
        if (!ok) {
            // Only the lead byte is skipped, so the byte that broke the sequence is read again as
            // a possible lead.
            ++i;
            continue;
        }
        // Four-byte sequences decode above 0xFFFF and are dropped, because the generated table
        // holds unsigned short.
        if (cp > 0x7F && cp <= 0xFFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) out.insert(cp);
        i += len;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: glyph_scan OUTPUT SOURCE...\n");
        return 2;
    }
    std::set<std::uint32_t> chars;
    // All sources after the output path go into one set, so duplicates collapse and values come
    // out sorted. One unreadable file fails the whole run with exit code 1.
    for (int a = 2; a < argc; ++a) {
        std::ifstream in(argv[a], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "glyph_scan: cannot read %s\n", argv[a]);
            return 1;
        }
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        scan(text, chars);
    }
    std::ostringstream out;
    out << "// Generated from the sources: every character above U+007F they use.\n";
    out << "#pragma once\n\ninline constexpr unsigned short PROGRAM_CHARACTERS[] = {\n";
    std::size_t n = 0;
    for (const std::uint32_t c : chars) {
        char buf[16];
        // Each value is written with at least four hex digits, twelve to a line, so the 13th value
        // starts a new indented line.
        std::snprintf(buf, sizeof buf, "0x%04x,", static_cast<unsigned>(c));
        out << (n % 12 == 0 ? "    " : " ") << buf;
        if (++n % 12 == 0) out << "\n";
    }
    // An empty set still writes one zero entry, because a C++ array cannot be declared with no
    // elements.
    if (chars.empty()) out << "    0x0000,";
    out << "\n};\n";
    const std::string content = out.str();

    std::ifstream old(argv[1], std::ios::binary);
    if (old) {
        const std::string previous((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
        // Identical content returns without opening the file for writing, so its timestamp stays
        // and nothing that depends on it rebuilds.
        if (previous == content) return 0;
    }
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << content;
    // A failure to open or write the output becomes exit code 1.
    return file ? 0 : 1;
}
