/*
 * Turns raw values into text for people: names and home-relative paths pass through the shared
 * sanitiser, byte counts become 1000-based sizes with one decimal, time differences become Korean
 * age text, and errno values become a description plus the number. The functions keep no shared
 * state.
 */
#include "engine/format.hpp"

#include <array>
#include <cstring>
#include <limits>

namespace engine::format {

std::string display_name(std::string_view name) {
    std::string out;
    push_sanitized(name, out);
    return out;
}

std::string display_rel(std::string_view rel) {
    std::string out = "~";
    std::size_t start = 0;
    // Using <= lets the part after the last slash be visited. Empty parts from leading, trailing
    // or doubled slashes are skipped, so "a//b/" gives "~/a/b" and "" gives "~".
    while (start <= rel.size()) {
        std::size_t end = rel.find('/', start);
        if (end == std::string_view::npos) end = rel.size();
        if (end > start) {
            out.push_back('/');
            push_sanitized(rel.substr(start, end - start), out);
        }
        start = end + 1;
    }
    return out;
}

std::string bytes(std::uint64_t n) {
    if (n < 1000) return std::to_string(n) + " B";

    struct Unit {
        std::uint64_t below;  // first n that no longer fits this unit
        std::uint64_t scale;  // 1000^k
        const char* name;
    };
    // Each `below` is where rounding to tenths would reach 1000.0, so such values move up a unit.
    // For example, 999'949 gives (9'999'490 + 500) / 1000 = 9999, shown as "999.9 KB", while
    // 999'950 gives "1.0 MB".
    static constexpr std::array<Unit, 6> UNITS{{
        {999'950ULL, 1'000ULL, "KB"},
        {999'950'000ULL, 1'000'000ULL, "MB"},
        {999'950'000'000ULL, 1'000'000'000ULL, "GB"},
        {999'950'000'000'000ULL, 1'000'000'000'000ULL, "TB"},
        {999'950'000'000'000'000ULL, 1'000'000'000'000'000ULL, "PB"},
        {std::numeric_limits<std::uint64_t>::max(), 1'000'000'000'000'000'000ULL, "EB"},
    }};
    // Only UINT64_MAX fails every `below` test and keeps this EB default.
    const Unit* unit = &UNITS.back();
    for (const Unit& u : UNITS) {
        if (n < u.below) {
            unit = &u;
            break;
        }
    }

    // Tenths of the unit, rounded half up; 10 * n needs more than 64 bits.
    using wide = unsigned __int128;
    const wide tenths = (wide{n} * 10 + wide{unit->scale} / 2) / unit->scale;
    const auto t = static_cast<std::uint64_t>(tenths);
    return std::to_string(t / 10) + "." + std::to_string(t % 10) + " " + unit->name;
}

std::string age(std::int64_t now, std::int64_t then) {
    std::int64_t d = 0;
    // An overflowing difference is clamped instead of wrapping. A negative difference, where
    // `then` lies after `now`, falls into the first bucket.
    if (__builtin_sub_overflow(now, then, &d)) {
        d = now > then ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    if (d < 60) return "방금 전";
    if (d < 3'600) return std::to_string(d / 60) + "분 전";
    if (d < 86'400) return std::to_string(d / 3'600) + "시간 전";
    // Months count as 30 days and years as 365 days.
    if (d < 2'592'000) return std::to_string(d / 86'400) + "일 전";
    if (d < 31'536'000) return std::to_string(d / 2'592'000) + "개월 전";
    return std::to_string(d / 31'536'000) + "년 전";
}

std::string os_error_text(int err) {
    // strerror_r (GNU form) returns a pointer that may or may not be buf.
    char buf[256];
    const char* desc = strerror_r(err, buf, sizeof buf);
    std::string out = desc ? desc : "Unknown error";
    out += " (os error ";
    out += std::to_string(err);
    out += ")";
    return out;
}

}  // namespace engine::format
