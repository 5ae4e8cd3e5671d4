// The window's fonts when an installed font file is damaged: a cut or junk
// copy is bind-mounted over the real file in a private mount namespace, and
// the atlas is built there as the test account.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "ui/theme/font_damage.hpp"
#include "ui/theme/font_files.hpp"
#include "support/sandbox.hpp"
#include "support/testutil.hpp"
#include "ui/theme/theme.hpp"
#include "ui/toolkit/headless.hpp"
#include "ui/views/drawn_text.hpp"

namespace {

using font_files::DEJAVU;
// The toolkit's monospace face, which only the last damage case binds over.
constexpr const char* DEJAVU_MONO = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Reads the whole file in binary mode; a file that cannot be opened gives an empty string, which
// each test takes as the fonts not being installed and skips.
std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each case writes a damaged copy, binds it over its target in a private mount namespace, and then
// builds the atlas there; every family must still resolve at 12 points to a font with a glyph for
// 'A'.
TEST(FontsAsRoot, DamagedToolkitFontNeverStopsTheAtlas) {
    // Bind mounts need root, so other accounts skip the whole test.
    if (!testutil::is_root()) GTEST_SKIP() << "needs root to mount over a font file";
    const std::string sans = read_file(DEJAVU);
    const std::string mono = read_file(DEJAVU_MONO);
    if (sans.empty() || mono.empty()) GTEST_SKIP() << "the toolkit's fonts are not installed";
    struct Case {
        const char* name;
        const char* target;
        std::string bytes;
    };
    // Cutting at 1000 bytes keeps the table directory while the tables it points to lie past the
    // end; cutting in half loses the later tables; the junk file has no valid header at all.
    const std::vector<Case> cases = {
        {"sans cut after its table directory", DEJAVU, sans.substr(0, 1000)},
        {"sans cut in half", DEJAVU, sans.substr(0, sans.size() / 2)},
        {"sans of junk", DEJAVU, std::string(4096, '\xAB')},
        {"mono cut in half", DEJAVU_MONO, mono.substr(0, mono.size() / 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scratch directory for each case, so a damaged file never carries over into the
        // next case.
        testutil::TempDir scratch{"vorlix-font-"};
        const std::string damaged = scratch / "damaged.ttf";
        // The temporary stream is flushed and closed at the end of this statement, before the
        // mount reads the file.
        std::ofstream(damaged, std::ios::binary) << c.bytes;
        // The first callable sets up the mount and the second runs the checks inside it; the
        // returned text gathers the failed checks and is empty when all of them pass.
        const std::string failures = testutil::in_private_mounts(
            [&] { testutil::bind_mount(damaged, c.target); },
            [](testutil::Checks& checks) {
                ui::toolkit::Headless headless;
                auto& ctx = headless.context();
                ui::theme::apply_both(ctx);
                ui::theme::install_fonts(ctx);
                headless.prepare_fonts();
                float scale = 0.0F;
                for (const auto family :
                     {ui::toolkit::text::Family::Proportional, ui::toolkit::text::Family::Monospace}) {
                    ImFont* font = ctx.font_table().resolve({12.0F, family}, &scale);
                    checks.expect(font != nullptr && font->FindGlyphNoFallback('A') != nullptr,
                                  "a font with Latin letters for every family");
                }
                // A whole frame of Latin and Hangul text must complete with the atlas built from
                // the damaged file.
                headless.frame([] { ImGui::TextUnformatted("Vorlix 정리"); });
            });
        EXPECT_EQ(failures, "");
    }
}

// The toolkit's fallback face damaged in its glyph data: the window's own
// fonts still install ("vorlix-strong" and the flag come from them alone),
// the atlas builds and frames draw; whenever the atlas has U+FFFD it is the
// stand-in, and a mildly damaged fallback face still gives it.
TEST(FontsAsRoot, FallbackFaceDamagedInItsGlyphsNeverStopsTheWindow) {
    if (!testutil::is_root()) GTEST_SKIP() << "needs root to mount over a font file";
    const std::string sans = read_file(DEJAVU);
    if (sans.empty()) GTEST_SKIP() << "the toolkit's fonts are not installed";
    const std::vector<unsigned char> sound(sans.begin(), sans.end());
    // Each damage from the sound DejaVu bytes, from mild glyph flips through to a face the
    // rasteriser refuses.
    for (const auto& damage : font_damage::all(sound)) {
        SCOPED_TRACE(damage.name);
        testutil::TempDir scratch{"vorlix-font-"};
        const std::string damaged = scratch / "damaged.ttf";
        // The bytes are written raw with an explicit length, so zero bytes inside the font are
        // kept.
        std::ofstream(damaged, std::ios::binary)
            .write(reinterpret_cast<const char*>(damage.bytes.data()), static_cast<std::streamsize>(damage.bytes.size()));
        const bool mild = damage.mild;
        const std::string failures = testutil::in_private_mounts(
            [&] { testutil::bind_mount(damaged, DEJAVU); },
            [mild](testutil::Checks& checks) {
                ui::toolkit::Headless headless;
                auto& ctx = headless.context();
                ui::theme::apply_both(ctx);
                ui::theme::install_fonts(ctx);
                // fonts_installed gives an optional; only an engaged true passes this check.
                checks.expect(ui::theme::fonts_installed(ctx) == std::optional<bool>(true),
                              "the window's own faces install and make vorlix-strong");
                // Two frames are drawn, since a glyph first asked for in one frame is only baked
                // for the next.
                for (int i = 0; i < 2; ++i) {
                    headless.frame([] {
                        ImGui::Begin("w");
                        ui::views::label("정리 Vorlix Ελλ bad\xFFutf8", ui::theme::Palette::LIGHT.text);
                        ImGui::End();
                    });
                }
                float scale = 0.0F;
                ImFont* body = ctx.font_table().resolve({14.0F, ui::toolkit::text::Family::Proportional}, &scale);
                checks.expect(body != nullptr && body->FindGlyphNoFallback('A') != nullptr, "a body font with Latin");
                const bool has_replacement = body != nullptr && body->FindGlyphNoFallback(0xFFFD) != nullptr;
                // When U+FFFD is in the atlas it must be the font's fallback character; its
                // absence alone does not fail.
                checks.expect(!has_replacement || body->FallbackChar == 0xFFFD, "U+FFFD is the stand-in");
                // Only damages marked mild must still give U+FFFD.
                if (mild) checks.expect(has_replacement, "U+FFFD from the fallback face");
            });
        EXPECT_EQ(failures, "");
    }
}

}  // namespace
