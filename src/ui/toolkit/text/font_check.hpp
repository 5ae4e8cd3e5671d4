// Checks of a font file's bytes before they reach the atlas build: a
// damaged file counts as missing, and another font stands in.
#pragma once

#include <span>

namespace ui::toolkit::text {

// Whether a collection's face 4 exists: at least 12 bytes, "ttcf", and a
// big-endian face count at offset 8 above 4.
bool collection_has_semibold(std::span<const unsigned char> bytes);

// Whether face `face` of the bytes is a font that can be baked: its table
// directory, its character map and glyph locations all lie inside the
// bytes, its outlines are TrueType, and FreeType opens it.
bool face_is_usable(std::span<const unsigned char> bytes, int face);

}  // namespace ui::toolkit::text
