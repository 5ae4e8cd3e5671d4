// What the window self test leaves behind: its result lines on standard
// output, and in the --out directory the result file, the running
// applications and two screenshots as BMP files. Nothing here ever replaces
// or appends to an existing file: every file is created new.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/running_apps.hpp"
#include "fixture/io_error.hpp"
#include "ui/toolkit/context.hpp"

namespace ui::selftest {

inline constexpr std::string_view RESULT_FILE = "result.txt";
inline constexpr std::string_view APPS_FILE = "running-apps.txt";
inline constexpr std::string_view REVIEW_SHOT = "review.bmp";
inline constexpr std::string_view DONE_SHOT = "done.bmp";
// In the order the start check looks for them.
inline constexpr std::array<std::string_view, 4> RESULT_FILES = {RESULT_FILE, APPS_FILE, REVIEW_SHOT, DONE_SHOT};

using OutDir = std::optional<std::filesystem::path>;

// One failed check of the self test: a short label and what went wrong.
struct StepFailure {
    std::string_view label;  // static text: "out", "render", "apps", ...
    std::string message;

    bool operator==(const StepFailure&) const = default;
};

template <class T>
using StepResult = std::expected<T, StepFailure>;

// Creates `path` as a new file (mode 0666 before the umask) and writes all
// of `bytes`. Anything already under the name, a dangling symbolic link
// included, makes it fail. A file left half written is not removed.
std::expected<void, fixture::IoError> write_new_file(const std::filesystem::path& path, std::string_view bytes);
// The same with the bytes in parts: `next` is asked for the next part until
// it hands out an empty one.
std::expected<void, fixture::IoError> write_new_file(const std::filesystem::path& path,
                                                     const std::function<std::string_view()>& next);

// Prints `line` and a newline on standard output; then, with an output
// directory, creates its result file holding the same.
std::expected<void, fixture::IoError> write_result(const OutDir& out_dir, std::string_view line);

// "{name} 쓰기 실패: {error}".
std::string write_failed(std::string_view name, const fixture::IoError& error);

// The applications' bundle identifiers, one a line, in list order;
// applications without one are left out.
std::string running_apps_text(const std::vector<engine::RunningApp>& apps);

// For the launch, when the temporary test home cannot be made: records the
// failure as the result and returns "fixture: {message}".
std::string report_setup_failure(const OutDir& out_dir, std::string_view message);

// A frame as the frame loop lends it: rows top to bottom, one pixel
// 0x__RRGGBB.
using Image = toolkit::Screenshot;

// A frame drawn by the window shows far more than this many colours; a
// blank or half-initialised one does not.
inline constexpr std::uint64_t MIN_COLOURS = 101;
// Counting stops here: enough to tell a drawn window, cheap on any frame.
inline constexpr std::uint64_t COLOUR_COUNT_CAP = 100'000;

// Distinct colours (the low three bytes of a pixel: what the BMP file
// shows), at most COLOUR_COUNT_CAP.
std::uint64_t count_colours(const Image& image);

// The whole BMP file: 24 bits a pixel (blue, green, red), rows top to
// bottom, each padded to a multiple of four bytes.
std::string encode_bmp(const Image& image);

// The same file in parts, its header first and then a block of rows at a
// time, so that a large screenshot is never held a second time.
class BmpParts {
public:
    explicit BmpParts(const Image& image) : image_(image) {}
    // The next part; empty once the file is complete. Valid until the next call.
    std::string_view next();

private:
    const Image& image_;
    std::uint64_t row_ = 0;
    bool header_done_ = false;
    std::string part_;
};

// The colour check, then the BMP file `name` in the output directory (none:
// the check alone). Lowers `fewest_colours` to this image's count when it
// passes. Fails "render" for too few colours (and writes nothing), "out"
// when the file cannot be created or written.
StepResult<void> write_bmp(const OutDir& out_dir, std::uint64_t& fewest_colours, const Image& image,
                           std::string_view name);

// What became of one screenshot: its colour count when write_bmp passed,
// else write_bmp's failure.
using ShotResult = StepResult<std::uint64_t>;

// Where the result of a frame's screenshot is handed from the frame loop to
// the driver. Shared by the driver and every pending request; either side
// holds the lock only for one store or take.
class ScreenshotSlot {
public:
    // Replaces any result still there.
    void store(ShotResult result);
    // The result, leaving the slot empty; none when no frame was shot yet.
    std::optional<ShotResult> take();

private:
    std::mutex mutex_;
    std::optional<ShotResult> result_;
};

using SharedSlot = std::shared_ptr<ScreenshotSlot>;

}  // namespace ui::selftest
