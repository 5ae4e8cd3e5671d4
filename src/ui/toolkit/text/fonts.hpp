// Fonts for the window: which font files make up each family, the text
// styles, and the stack that switches ImGui's current font to a size and a
// family. Every size is baked on its own, rasterised at its size in points
// times the display's pixel scale; ImGui is handed each font at the scale
// that turns those pixels back into points, so layout stays in points.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct ImFont;

namespace ui::toolkit::text {

// A font family. Strong is the named family "vorlix-strong" for headings;
// it exists only when fonts were registered for it.
enum class Family : std::uint8_t { Proportional, Monospace, Strong };

inline constexpr std::string_view STRONG_FAMILY_NAME = "vorlix-strong";

// A size in points and a family.
struct FontId {
    float size = 14.0F;
    Family family = Family::Proportional;
    constexpr bool operator==(const FontId&) const = default;
};

enum class TextStyle : std::uint8_t { Small, Body, Button, Heading, Monospace };
inline constexpr std::size_t TEXT_STYLE_COUNT = 5;

// The font of every text style, indexed by TextStyle.
using TextStyles = std::array<FontId, TEXT_STYLE_COUNT>;

// The toolkit's own table, before a theme replaces it.
TextStyles default_text_styles();
inline FontId font_of(const TextStyles& table, TextStyle s) { return table[static_cast<std::size_t>(s)]; }

// The bytes of one font file: the file mapped read-only, so that only what
// is read of it is brought in (its tables and the outlines of the glyphs
// baked, a small part of a face of thousands of glyphs), or bytes held.
// Fonts are mapped from the system's font folders, whose files a package
// upgrade replaces by renaming, never rewrites in place.
class FontBytes {
public:
    explicit FontBytes(std::vector<unsigned char> held) : held_(std::move(held)), bytes_(held_) {}
    // None when the file cannot be opened or mapped, or is empty.
    static std::shared_ptr<const FontBytes> map(const char* path);
    ~FontBytes();
    FontBytes(const FontBytes&) = delete;
    FontBytes& operator=(const FontBytes&) = delete;

    std::span<const unsigned char> view() const { return bytes_; }
    bool empty() const { return bytes_.empty(); }

private:
    FontBytes() = default;
    std::vector<unsigned char> held_;
    void* mapped_ = nullptr;
    std::span<const unsigned char> bytes_;
};

// The bytes of one font file, shared by every face and size baked from it.
// The atlas never owns them: they live as long as the definitions do.
struct FontData {
    std::shared_ptr<const FontBytes> bytes;
    int face = 0;  // index within a collection; 0 for a single font
};

// Named fonts and, per family, the names in priority order (first wins for
// a glyph that several fonts have).
class FontDefinitions {
public:
    enum class Priority : std::uint8_t { Highest, Lowest };

    // The toolkit's own fonts: DejaVu Sans for the proportional family and
    // DejaVu Sans Mono for the monospace family where they are installed,
    // else ImGui's built-in font.
    static FontDefinitions toolkit_default();

    // Adds (or replaces) the named font's data.
    void add_font(std::string name, FontData data);
    // Puts the named font into the family at the front or the end.
    void place(Family family, std::string name, Priority priority);

    bool has_family(Family family) const { return !names_[index(family)].empty(); }
    const std::vector<std::string>& family(Family family) const { return names_[index(family)]; }
    const FontData* font(std::string_view name) const;
    std::vector<std::string> font_names() const;

private:
    static std::size_t index(Family f) { return static_cast<std::size_t>(f); }
    std::vector<std::pair<std::string, FontData>> fonts_;
    std::array<std::vector<std::string>, 3> names_;
};

// The fonts ImGui baked for the current definitions, looked up by family
// and size.
class FontTable {
public:
    struct Baked {
        Family family = Family::Proportional;
        float size = 0.0F;    // points
        float pixels = 0.0F;  // the size it was rasterised at
        ImFont* font = nullptr;
    };

    void clear() { baked_.clear(); }
    void add(Baked baked) { baked_.push_back(baked); }
    const std::vector<Baked>& baked() const { return baked_; }
    bool empty() const { return baked_.empty(); }

    // The font to draw `id` with and the ImGui scale to apply to it (points
    // per pixel of the font): the size itself when it is baked, else the
    // smallest baked size of the family at or above it (else the largest
    // one), which only a frame that is not shown draws with; a family with
    // no baked font falls back to the proportional family. Null when
    // nothing is baked.
    ImFont* resolve(FontId id, float* scale) const;
    // The entry baked for exactly this family and size; null when none.
    const Baked* exact(FontId id) const;
    // The baked entry of an ImGui font; null for a font it did not bake.
    const Baked* find(const ImFont* font) const;

private:
    std::vector<Baked> baked_;
};

}  // namespace ui::toolkit::text
