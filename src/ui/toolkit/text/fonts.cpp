// Font definitions, the baked font table and the font stack.
#include "ui/toolkit/text/fonts.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <imgui.h>

#include <algorithm>
#include <cfloat>

#include "ui/toolkit/text/font_check.hpp"

namespace ui::toolkit::text {

// Each TextStyle gets an entry; Body and Button share 12.5 points, and only Monospace uses the
// monospace family, so the Strong family is named by no style here.
TextStyles default_text_styles() {
    TextStyles t;
    t[static_cast<std::size_t>(TextStyle::Small)] = FontId{9.0F, Family::Proportional};
    t[static_cast<std::size_t>(TextStyle::Body)] = FontId{12.5F, Family::Proportional};
    t[static_cast<std::size_t>(TextStyle::Button)] = FontId{12.5F, Family::Proportional};
    t[static_cast<std::size_t>(TextStyle::Heading)] = FontId{18.0F, Family::Proportional};
    t[static_cast<std::size_t>(TextStyle::Monospace)] = FontId{12.0F, Family::Monospace};
    return t;
}

namespace {

constexpr const char* DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* DEJAVU_SANS_MONO = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Null for a file that cannot be mapped and for one whose face 0 fails the check; the caller
// cannot tell the two apart.
std::shared_ptr<const FontBytes> read_bytes(const char* path) {
    auto bytes = FontBytes::map(path);
    // A damaged file would stop the atlas build (or read past its end): it
    // counts as missing, and ImGui's own font stands in.
    if (!bytes || !face_is_usable(bytes->view(), 0)) return nullptr;
    return bytes;
}

}  // namespace

std::shared_ptr<const FontBytes> FontBytes::map(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    void* at = MAP_FAILED;
    // Only a regular, non-empty file is mapped; a directory, a device or an empty file leaves `at`
    // at MAP_FAILED and the result null.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        at = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    }
    (void)::close(fd);
    // The descriptor is already closed here, which is harmless: a mapping outlives the descriptor
    // it was made from.
    if (at == MAP_FAILED) return nullptr;
    // The default constructor is private, so make_shared cannot reach it; held_ stays empty and
    // bytes_ views the mapping.
    std::shared_ptr<FontBytes> bytes(new FontBytes());
    bytes->mapped_ = at;
    bytes->bytes_ = std::span<const unsigned char>(static_cast<const unsigned char*>(at), static_cast<std::size_t>(st.st_size));
    return bytes;
}

FontBytes::~FontBytes() {
    // Held bytes have mapped_ null and are freed by the vector alone; only a mapping is unmapped,
    // with the length it was mapped at.
    if (mapped_ != nullptr) (void)::munmap(mapped_, bytes_.size());
}

FontDefinitions FontDefinitions::toolkit_default() {
    FontDefinitions defs;
    // A font without bytes stands for ImGui's built-in font.
    auto sans = read_bytes(DEJAVU_SANS);
    auto mono = read_bytes(DEJAVU_SANS_MONO);
    defs.add_font("toolkit-sans", FontData{sans, 0});
    // Without the mono file the monospace family draws with the sans bytes; with neither, both
    // fonts carry null bytes, the built-in font.
    defs.add_font("toolkit-mono", FontData{mono ? mono : sans, 0});
    defs.place(Family::Proportional, "toolkit-sans", Priority::Lowest);
    defs.place(Family::Monospace, "toolkit-mono", Priority::Lowest);
    return defs;
}

// A linear search; replacing keeps the name's place in fonts_, so font_names() keeps its order.
void FontDefinitions::add_font(std::string name, FontData data) {
    for (auto& [n, d] : fonts_) {
        if (n == name) {
            d = std::move(data);
            return;
        }
    }
    fonts_.emplace_back(std::move(name), std::move(data));
}

void FontDefinitions::place(Family family, std::string name, Priority priority) {
    auto& list = names_[index(family)];
    // Erased first, so a name is in a family at most once; placing it again only moves it to the
    // front or the end.
    std::erase(list, name);
    if (priority == Priority::Highest) {
        list.insert(list.begin(), std::move(name));
    } else {
        list.push_back(std::move(name));
    }
}

const FontData* FontDefinitions::font(std::string_view name) const {
    for (const auto& [n, d] : fonts_) {
        if (n == name) return &d;
    }
    return nullptr;
}

std::vector<std::string> FontDefinitions::font_names() const {
    std::vector<std::string> names;
    names.reserve(fonts_.size());
    for (const auto& entry : fonts_) names.push_back(entry.first);
    return names;
}

// Sizes are compared exactly as floats, and entries whose font is null are skipped.
const FontTable::Baked* FontTable::exact(FontId id) const {
    for (const Baked& b : baked_) {
        if (b.family == id.family && b.size == id.size && b.font != nullptr) return &b;
    }
    return nullptr;
}

ImFont* FontTable::resolve(FontId id, float* scale) const {
    // Every size a shown frame draws is baked: its own entry is the one the
    // search below would pick, found without looking at every entry twice.
    if (const Baked* b = exact(id); b != nullptr) {
        // For example, 12.5 points baked at 25 pixels (a pixel scale of 2) gives 0.5; the max
        // keeps a zero pixel size from dividing by zero.
        if (scale != nullptr) *scale = id.size / std::max(b->pixels, 1.0F);
        return b->font;
    }
    // With 9, 12.5 and 18 baked, a request for 14 picks 18 (the smallest at or above it), and one
    // for 24 finds none above and takes the largest, 18.
    const auto pick = [&](Family family) -> const Baked* {
        const Baked* best_above = nullptr;
        const Baked* largest = nullptr;
        for (const Baked& b : baked_) {
            if (b.family != family || b.font == nullptr) continue;
            if (b.size >= id.size && (best_above == nullptr || b.size < best_above->size)) best_above = &b;
            if (largest == nullptr || b.size > largest->size) largest = &b;
        }
        return best_above != nullptr ? best_above : largest;
    };
    const Baked* b = pick(id.family);
    // A monospace or strong request with nothing baked in its family takes the proportional one;
    // proportional itself has no fallback.
    if (b == nullptr && id.family != Family::Proportional) b = pick(Family::Proportional);
    if (b == nullptr) return nullptr;
    // ImGui draws a font at Scale × its size in pixels: points here.
    if (scale != nullptr) *scale = id.size / std::max(b->pixels, 1.0F);
    return b->font;
}

// Compares pointers only, so a font from another atlas, or null, finds nothing.
const FontTable::Baked* FontTable::find(const ImFont* font) const {
    if (font == nullptr) return nullptr;
    for (const Baked& b : baked_) {
        if (b.font == font) return &b;
    }
    return nullptr;
}

}  // namespace ui::toolkit::text
