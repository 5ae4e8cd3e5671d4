/*
 * Writes what the self test leaves behind. Result lines always go to standard output; with an
 * output directory each file is created fresh by write_new_file, which pulls parts from a callback
 * until one comes back empty. write_bmp checks a frame's colour count first and writes only a
 * frame that passes, streaming it through BmpParts (the header, then blocks of rows) into one
 * reused buffer. ScreenshotSlot hands a ShotResult from the frame loop to the driver under a
 * mutex.
 */
#include "ui/selftest/result_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unordered_set>
#include <utility>

#include "engine/base/write_all.hpp"

namespace ui::selftest {

namespace fs = std::filesystem;

namespace {

using engine::base::write_all;

// Low byte first: BMP header fields are little-endian.
void put_u16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void put_u32(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

}  // namespace

std::expected<void, fixture::IoError> write_new_file(const fs::path& path, std::string_view bytes) {
    // std::exchange returns the old flag, so the first call hands out `bytes` and every later call
    // an empty view, which ends the loop; empty `bytes` stops it at once.
    bool given = false;
    // An empty file is still created.
    return write_new_file(path, [&] { return std::exchange(given, true) ? std::string_view() : bytes; });
}

std::expected<void, fixture::IoError> write_new_file(const fs::path& path,
                                                     const std::function<std::string_view()>& next) {
    // O_EXCL refuses whatever is there, a symbolic link (dangling or not)
    // included; O_NOFOLLOW says so once more at the call.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(fixture::IoError::os(errno));
    std::expected<void, fixture::IoError> written;
    // The loop ends at the first empty part or the first write error; after an error `next` is not
    // asked again.
    for (std::string_view part = next(); written && !part.empty(); part = next()) {
        if (auto r = write_all(fd, part); !r) written = std::unexpected(fixture::IoError::os(r.error()));
    }
    // A close error is reported only when every write succeeded, so the earliest error is the one
    // returned.
    if (::close(fd) != 0 && written) return std::unexpected(fixture::IoError::os(errno));
    return written;
}

std::expected<void, fixture::IoError> write_result(const OutDir& out_dir, std::string_view line) {
    std::string text(line);
    text += '\n';
    // Straight to the descriptor, after anything stdio still holds, so the
    // line is out before the window goes away.
    std::fflush(stdout);
    (void)write_all(STDOUT_FILENO, text);
    // Without an output directory the line on standard output is the whole result, and the write
    // error there is ignored.
    if (!out_dir) return {};
    return write_new_file(*out_dir / RESULT_FILE, text);
}

std::string write_failed(std::string_view name, const fixture::IoError& error) {
    std::string out(name);
    out += " 쓰기 실패: ";
    out += error.text();
    return out;
}

std::string running_apps_text(const std::vector<engine::RunningApp>& apps) {
    std::string out;
    for (const auto& app : apps) {
        if (!app.bundle_id) continue;
        out += *app.bundle_id;
        out += '\n';
    }
    return out;
}

std::string report_setup_failure(const OutDir& out_dir, std::string_view message) {
    std::string line = "ui-self-test: FAILED fixture: ";
    line += message;
    // When the result file cannot be created, for example because it already exists, that failure
    // is printed as a second line on standard output only; the fixture outcome is returned either
    // way.
    if (auto written = write_result(out_dir, line); !written) {
        const std::string text = "ui-self-test: FAILED out: " + write_failed(RESULT_FILE, written.error()) + "\n";
        std::fflush(stdout);
        (void)write_all(STDOUT_FILENO, text);
    }
    std::string outcome = "fixture: ";
    outcome += message;
    return outcome;
}

std::uint64_t count_colours(const Image& image) {
    std::unordered_set<std::uint32_t> seen;
    // The top byte is masked off, so pixels differing only there count once; the loop stops as
    // soon as the cap is reached.
    for (std::size_t i = 0; i < image.pixels.size() && seen.size() < COLOUR_COUNT_CAP; ++i) {
        seen.insert(image.pixels[i] & 0xFFFFFFU);
    }
    return seen.size();
}

namespace {

// About this many bytes of rows a part: small beside a screenshot, large
// enough that writing it costs a few hundred calls at the most.
constexpr std::uint64_t BMP_PART_BYTES = 256 << 10;

// Each row is 3 bytes a pixel, rounded up to a multiple of 4: width 5 gives 15 bytes, (15 + 3) / 4
// * 4 = 16, one byte of padding.
std::uint64_t bmp_stride(const Image& image) { return (3 * static_cast<std::uint64_t>(image.width) + 3) / 4 * 4; }

}  // namespace

std::string_view BmpParts::next() {
    constexpr std::uint32_t HEADER = 54;
    const std::uint64_t w = image_.width;
    const std::uint64_t h = image_.height;
    const std::uint64_t stride = bmp_stride(image_);
    part_.clear();
    // The first call yields the 54-byte header: a 14-byte file header, then a 40-byte info header
    // whose closing 16 zero bytes are the resolution and palette counts.
    if (!std::exchange(header_done_, true)) {
        const std::uint64_t data = stride * h;
        part_ += "BM";
        put_u32(part_, static_cast<std::uint32_t>(HEADER + data));
        put_u32(part_, 0);
        put_u32(part_, HEADER);
        put_u32(part_, 40);
        put_u32(part_, static_cast<std::uint32_t>(static_cast<std::int32_t>(image_.width)));
        put_u32(part_, static_cast<std::uint32_t>(-static_cast<std::int32_t>(image_.height)));  // top row first
        put_u16(part_, 1);
        put_u16(part_, 24);
        put_u32(part_, 0);
        put_u32(part_, static_cast<std::uint32_t>(data));
        part_.append(16, '\0');
        return part_;
    }
    // At least one row a part; width 1000 gives a stride of 3000 and 262144 / 3000 = 87 rows. Once
    // row_ reaches the height, no rows are added and the empty part ends the file.
    const std::uint64_t rows = std::max<std::uint64_t>(1, BMP_PART_BYTES / std::max<std::uint64_t>(stride, 1));
    const std::uint64_t end = std::min(h, row_ + rows);
    const std::size_t padding = static_cast<std::size_t>(stride - 3 * w);
    part_.reserve(static_cast<std::size_t>((end - row_) * stride));
    for (; row_ < end; ++row_) {
        for (std::uint64_t x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(row_ * w + x);
            // A pixel past the end of a short pixel vector is written as black, so the file still
            // has its declared size.
            const std::uint32_t p = i < image_.pixels.size() ? image_.pixels[i] : 0;
            // Blue, green, red: the low three bytes of 0x__RRGGBB, lowest first.
            part_.push_back(static_cast<char>(p & 0xFF));
            part_.push_back(static_cast<char>((p >> 8) & 0xFF));
            part_.push_back(static_cast<char>((p >> 16) & 0xFF));
        }
        part_.append(padding, '\0');
    }
    return part_;
}

std::string encode_bmp(const Image& image) {
    std::string out;
    out.reserve(static_cast<std::size_t>(54 + bmp_stride(image) * image.height));
    BmpParts parts(image);
    for (std::string_view part = parts.next(); !part.empty(); part = parts.next()) out += part;
    return out;
}

StepResult<void> write_bmp(const OutDir& out_dir, std::uint64_t& fewest_colours, const Image& image,
                           std::string_view name) {
    const std::uint64_t colours = count_colours(image);
    // A frame that fails the check leaves no file and leaves fewest_colours unchanged.
    if (colours < MIN_COLOURS) {
        std::string message(name);
        message += ": 화면이 그려지지 않은 것 같습니다(색 ";
        message += std::to_string(colours);
        message += "개)";
        return std::unexpected(StepFailure{"render", std::move(message)});
    }
    if (colours < fewest_colours) fewest_colours = colours;
    if (!out_dir) return {};
    BmpParts parts(image);
    // Each part is a view into `parts`' buffer; write_new_file writes it before asking again,
    // which the buffer's reuse requires.
    if (auto written = write_new_file(*out_dir / name, [&parts] { return parts.next(); }); !written) {
        return std::unexpected(StepFailure{"out", write_failed(name, written.error())});
    }
    return {};
}

void ScreenshotSlot::store(ShotResult result) {
    const std::lock_guard lock(mutex_);
    result_ = std::move(result);
}

std::optional<ShotResult> ScreenshotSlot::take() {
    const std::lock_guard lock(mutex_);
    // Taking empties the slot, so each stored result is handed out once.
    return std::exchange(result_, std::nullopt);
}

}  // namespace ui::selftest
