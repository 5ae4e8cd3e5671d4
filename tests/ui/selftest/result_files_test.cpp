/*
 * Tests the self test's result files: encode_bmp turns an image into a 24-bit bottom-up-header BMP
 * with rows stored top to bottom, count_colours counts distinct RGB values up to COLOUR_COUNT_CAP,
 * and write_bmp uses that count to refuse frames that look undrawn before writing with
 * write_new_file. write_new_file only ever creates a file and never follows or replaces an
 * existing entry, and write_result and report_setup_failure print a line to standard output while
 * storing it in result.txt at most once. The tests build their images with gradient and
 * with_colours, whose pixel values make every byte of the expected output computable.
 */
#include "ui/selftest/result_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testutil.hpp"
#include "ui/selftest/picture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ui::selftest;
using testutil::Picture;
using testutil::u32_at;

// Little-endian 16-bit read, for example the bytes 0x18 0x00 give 24.
std::uint16_t u16_at(const std::string& s, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}

// Pixel (x, y) gets red x, green y, blue x + y (low bytes), and a top byte
// that is no part of the colour.
Picture gradient(std::uint32_t w, std::uint32_t h) {
    Picture img{w, h, {}};
    // The pixel count is multiplied in std::size_t, not in 32 bits.
    img.pixels.reserve(std::size_t{w} * h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // The top byte flips between 0 and 1 on neighbouring pixels, so any leak of it into
            // the file shows; for x=300, y=2 the colour bytes are red 44, green 2 and blue 46.
            img.pixels.push_back((x + y) % 2 << 24 | (x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x + y) & 0xFF));
        }
    }
    return img;
}

// An image of `w` x 1 whose first `distinct` pixels are all different and
// the rest repeat the first.
Picture with_colours(std::uint32_t w, std::uint32_t distinct) {
    Picture img{w, 1, std::vector<std::uint32_t>(w, 0)};
    // Pixel i gets the value i, so pixel 0 is 0 and every pixel left at 0 repeats it;
    // with_colours(300, 100) therefore has exactly 100 colours.
    for (std::uint32_t i = 0; i < w && i < distinct; ++i) img.pixels[i] = i & 0xFFFFFFU;
    return img;
}

TEST(EncodeBmp, HeaderRowsAndPaddingFollowTheLayout) {
    struct Case {
        std::uint32_t w, h;
        std::uint32_t stride;
    };
    // The stride is three bytes per pixel rounded up to a multiple of four: 1000*3=3000 needs no
    // padding, 1001*3=3003 becomes 3004, 5*3=15 becomes 16, and width 0 gives 0.
    for (const Case c : {Case{1000, 3, 3000}, Case{1001, 3, 3004}, Case{1, 1, 4}, Case{2, 2, 8}, Case{3, 2, 12},
                         Case{5, 1, 16}, Case{0, 0, 0},
                         // Rows over several parts.
                         Case{1001, 300, 3004}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const Picture img = gradient(c.w, c.h);
        const std::string bmp = encode_bmp(img.view());
        const std::uint32_t data = c.stride * c.h;
        // The 54 bytes are the 14-byte file header followed by the 40-byte info header.
        ASSERT_EQ(bmp.size(), 54u + data);
        EXPECT_EQ(bmp.substr(0, 2), "BM");
        EXPECT_EQ(u32_at(bmp, 2), 54u + data);
        EXPECT_EQ(u32_at(bmp, 6), 0u);
        EXPECT_EQ(u32_at(bmp, 10), 54u);
        EXPECT_EQ(u32_at(bmp, 14), 40u);
        EXPECT_EQ(static_cast<std::int32_t>(u32_at(bmp, 18)), static_cast<std::int32_t>(c.w));
        // A negative height marks rows stored top to bottom.
        EXPECT_EQ(static_cast<std::int32_t>(u32_at(bmp, 22)), -static_cast<std::int32_t>(c.h));
        EXPECT_EQ(u16_at(bmp, 26), 1u);
        // The header declares one plane and 24 bits per pixel, with no compression at 30, the
        // pixel data size at 34, and zeros for the remaining 16 bytes.
        EXPECT_EQ(u16_at(bmp, 28), 24u);
        EXPECT_EQ(u32_at(bmp, 30), 0u);
        EXPECT_EQ(u32_at(bmp, 34), data);
        EXPECT_EQ(bmp.substr(38, 16), std::string(16, '\0'));
        for (std::uint32_t y = 0; y < c.h; ++y) {
            const std::size_t row = 54 + std::size_t{y} * c.stride;
            for (std::uint32_t x = 0; x < c.w; ++x) {
                const std::size_t px = row + std::size_t{x} * 3;
                // Each pixel is stored blue, green, red, so the bytes are x+y, y and x truncated
                // to eight bits.
                ASSERT_EQ(static_cast<unsigned char>(bmp[px + 0]), static_cast<std::uint8_t>(x + y)) << x << "," << y;
                ASSERT_EQ(static_cast<unsigned char>(bmp[px + 1]), static_cast<std::uint8_t>(y));
                ASSERT_EQ(static_cast<unsigned char>(bmp[px + 2]), static_cast<std::uint8_t>(x));
            }
            // Every byte between the last pixel and the end of the stride must be zero.
            EXPECT_EQ(bmp.substr(row + std::size_t{c.w} * 3, c.stride - c.w * 3),
                      std::string(c.stride - c.w * 3, '\0'));
        }
    }
}

TEST(EncodeBmp, KeepsTheColourBytesAsShownAndDropsTheTopByte) {
    const Picture img{2, 1, {0x000A141E, 0x8028323C}};
    const std::string bmp = encode_bmp(img.view());
    ASSERT_EQ(bmp.size(), 54u + 8u);
    // 0x000A141E gives 1e 14 0a and 0x8028323C gives 3c 32 28 with its 0x80 top byte dropped; the
    // two trailing zeros pad six bytes up to the stride of 8.
    EXPECT_EQ(bmp.substr(54), std::string("\x1e\x14\x0a\x3c\x32\x28\0\0", 8));
}

TEST(CountColours, CountsTheColoursShownUpToTheCap) {
    struct Case {
        const char* name;
        Picture image;
        std::uint64_t expected;
    };
    const std::vector<Case> cases = {
        {"empty", Picture{}, 0},
        {"one colour", with_colours(50, 1), 1},
        {"the top byte alone tells no two pixels apart", Picture{2, 1, {0x00010203, 0xFF010203}}, 1},
        {"one channel alone does", Picture{3, 1, {0x00010203, 0x00010204, 0x00020203}}, 3},
        {"one hundred", with_colours(300, 100), 100},
        {"one hundred and one", with_colours(300, 101), 101},
        {"stops at the cap", with_colours(150'000, 150'000), COLOUR_COUNT_CAP},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(count_colours(c.image.view()), c.expected) << c.name;
    }
}

class ResultFilesTest : public ::testing::Test {
protected:
    // Each test gets its own temporary directory, so earlier files never collide.
    testutil::TempDir dir_{"vorlix-resultfiles-"};
    fs::path out() const { return fs::path(dir_.path()); }
    // This is the OS error text for errno e, used to build the exact expected messages.
    std::string os_text(int e) const { return fixture::IoError::os(e).text(); }
};

TEST_F(ResultFilesTest, WriteBmpRefusesAnUndrawnFrameAndWritesNothing) {
    std::uint64_t fewest = UINT64_MAX;
    // A frame with 100 colours counts as undrawn, and 101 colours passes.
    const auto r = write_bmp(out(), fewest, with_colours(400, 100).view(), REVIEW_SHOT);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (StepFailure{"render", "review.bmp: 화면이 그려지지 않은 것 같습니다(색 100개)"}));
    EXPECT_FALSE(fs::exists(out() / "review.bmp"));
    // A refused frame leaves fewest untouched.
    EXPECT_EQ(fewest, UINT64_MAX);

    // The colour check runs even when there is no out directory; an empty image has 0 colours.
    const auto empty = write_bmp(std::nullopt, fewest, Image{}, DONE_SHOT);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message, "done.bmp: 화면이 그려지지 않은 것 같습니다(색 0개)");
}

TEST_F(ResultFilesTest, WriteBmpWritesTheFileAndKeepsTheFewestColours) {
    std::uint64_t fewest = UINT64_MAX;
    const Picture first = with_colours(400, 300);
    // Each accepted frame lowers fewest to its colour count when that count is smaller.
    ASSERT_TRUE(write_bmp(out(), fewest, first.view(), REVIEW_SHOT));
    EXPECT_EQ(fewest, 300u);
    EXPECT_EQ(testutil::read_file(out() / "review.bmp"), encode_bmp(first.view()));

    ASSERT_TRUE(write_bmp(out(), fewest, with_colours(400, 101).view(), DONE_SHOT));
    EXPECT_EQ(fewest, 101u);
    // With no directory the call succeeds without writing anything, and 350 does not lower 101.
    ASSERT_TRUE(write_bmp(std::nullopt, fewest, with_colours(400, 350).view(), "third.bmp"));
    EXPECT_EQ(fewest, 101u);
    EXPECT_FALSE(fs::exists(out() / "third.bmp"));
}

// A screenshot of a dense screen is written a block of rows at a time; the
// file is the same.
TEST_F(ResultFilesTest, WriteBmpWritesALargeScreenshotWhole) {
    std::uint64_t fewest = UINT64_MAX;
    // At 1920 by 1280 the pixel data is too large to be written in one block of rows.
    const Picture large = gradient(1920, 1280);
    ASSERT_TRUE(write_bmp(out(), fewest, large.view(), DONE_SHOT));
    EXPECT_EQ(testutil::read_file(out() / "done.bmp"), encode_bmp(large.view()));
}

TEST_F(ResultFilesTest, WriteBmpFailsOutOnAnExistingName) {
    testutil::write_file(out() / "done.bmp", "earlier");
    std::uint64_t fewest = UINT64_MAX;
    const auto r = write_bmp(out(), fewest, with_colours(400, 200).view(), DONE_SHOT);
    ASSERT_FALSE(r);
    // An existing name fails under the "out" step with EEXIST, and the earlier content is kept.
    EXPECT_EQ(r.error(), (StepFailure{"out", "done.bmp 쓰기 실패: " + os_text(EEXIST)}));
    EXPECT_EQ(testutil::read_file(out() / "done.bmp"), "earlier");
}

TEST_F(ResultFilesTest, NewFilesNeverReplaceWhatIsThere) {
    ASSERT_TRUE(write_new_file(out() / "a", "fresh"));
    EXPECT_EQ(testutil::read_file(out() / "a"), "fresh");

    // An existing file, a link to it and a dangling link are all refused;
    // neither the file nor the link's target changes or appears.
    ASSERT_EQ(::symlink((out() / "a").c_str(), (out() / "to-a").c_str()), 0);
    // A dangling link counts as an existing name too, and its target must not be created through
    // it.
    ASSERT_EQ(::symlink((out() / "nowhere").c_str(), (out() / "dangling").c_str()), 0);
    for (const char* name : {"a", "to-a", "dangling"}) {
        const auto r = write_new_file(out() / name, "again");
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error(), fixture::IoError::os(EEXIST)) << name;
    }
    EXPECT_EQ(testutil::read_file(out() / "a"), "fresh");
    EXPECT_FALSE(fs::exists(fs::symlink_status(out() / "nowhere")));

    // A missing parent directory gives ENOENT.
    const auto missing = write_new_file(out() / "no-dir" / "x", "");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), fixture::IoError::os(ENOENT));
}

TEST_F(ResultFilesTest, NewFilesAreWrittenWholeAndEmptyOnesAreStillMade) {
    // Three mebibytes plus 7 bytes, so the last partial chunk must arrive as well.
    const std::string big(3 * 1024 * 1024 + 7, 'x');
    ASSERT_TRUE(write_new_file(out() / "big", big));
    EXPECT_EQ(testutil::read_file(out() / "big"), big);
    // Empty content still creates a regular file of size 0.
    ASSERT_TRUE(write_new_file(out() / "empty", ""));
    EXPECT_TRUE(fs::is_regular_file(out() / "empty"));
    EXPECT_EQ(fs::file_size(out() / "empty"), 0u);
}

TEST_F(ResultFilesTest, WriteResultPrintsTheLineAndStoresItOnce) {
    // capture_output returns the lambda's value together with everything printed to standard
    // output.
    const auto first = testutil::capture_output([&] { return write_result(out(), "ui-self-test: line one") ? 1 : 0; });
    EXPECT_EQ(first.result, 1);
    EXPECT_EQ(first.out, "ui-self-test: line one\n");
    EXPECT_EQ(testutil::read_file(out() / "result.txt"), "ui-self-test: line one\n");

    // A second line still reaches standard output; the file keeps the first.
    std::optional<fixture::IoError> error;
    // The second call prints before it fails on the existing result.txt.
    const auto second = testutil::capture_output([&] {
        auto r = write_result(out(), "ui-self-test: line two");
        if (!r) error = r.error();
        return 0;
    });
    EXPECT_EQ(second.out, "ui-self-test: line two\n");
    EXPECT_EQ(error, fixture::IoError::os(EEXIST));
    EXPECT_EQ(testutil::read_file(out() / "result.txt"), "ui-self-test: line one\n");

    // With no directory the line is only printed, and the call succeeds.
    const auto no_dir = testutil::capture_output([&] { return write_result(std::nullopt, "x") ? 1 : 0; });
    EXPECT_EQ(no_dir.result, 1);
    EXPECT_EQ(no_dir.out, "x\n");
}

TEST_F(ResultFilesTest, SetupFailureIsRecordedOrReportedWhenItCannotBe) {
    std::string outcome;
    const auto stored = testutil::capture_output([&] {
        // The returned outcome is "fixture: " followed by the message, printed and stored behind
        // "ui-self-test: FAILED ".
        outcome = report_setup_failure(out(), "임시 디렉터리를 만들지 못했습니다: 보기");
        return 0;
    });
    EXPECT_EQ(outcome, "fixture: 임시 디렉터리를 만들지 못했습니다: 보기");
    EXPECT_EQ(stored.out, "ui-self-test: FAILED fixture: 임시 디렉터리를 만들지 못했습니다: 보기\n");
    EXPECT_EQ(testutil::read_file(out() / "result.txt"), stored.out);

    const auto unstored = testutil::capture_output([&] {
        // When result.txt cannot be written, a second FAILED line reports the ENOENT under the
        // "out" step.
        outcome = report_setup_failure(out() / "missing", "m");
        return 0;
    });
    EXPECT_EQ(outcome, "fixture: m");
    EXPECT_EQ(unstored.out,
              "ui-self-test: FAILED fixture: m\nui-self-test: FAILED out: result.txt 쓰기 실패: " + os_text(ENOENT) + "\n");

    const auto no_dir = testutil::capture_output([&] {
        outcome = report_setup_failure(std::nullopt, "m");
        return 0;
    });
    EXPECT_EQ(no_dir.out, "ui-self-test: FAILED fixture: m\n");
}

TEST(RunningAppsText, ListsBundleIdentifiersInOrderAndSkipsTheRest) {
    // The entry with only a name has no bundle_id and is skipped, while the others keep their
    // order, one per line.
    std::vector<engine::RunningApp> apps(3);
    apps[0].bundle_id = "com.example.b";
    apps[1].name = "no identifier";
    apps[2].bundle_id = "com.example.a";
    EXPECT_EQ(running_apps_text(apps), "com.example.b\ncom.example.a\n");
    EXPECT_EQ(running_apps_text({}), "");
}

TEST(ScreenshotSlot, HandsOverTheLatestResultOnce) {
    ScreenshotSlot slot;
    EXPECT_FALSE(slot.take());
    // A later store replaces an earlier failure that was not yet taken.
    slot.store(std::unexpected(StepFailure{"render", "first"}));
    slot.store(512);
    const auto taken = slot.take();
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, ShotResult(512));
    // take empties the slot, so a second take finds nothing.
    EXPECT_FALSE(slot.take());
}

}  // namespace
