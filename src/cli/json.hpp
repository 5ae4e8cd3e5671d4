// The JSON reports of --scan and --dry-run, and the serialised form of every
// engine record they hold. The text reports render the same forms through
// cli::value_text, so this is the one place those forms are defined.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/catalog.hpp"
#include "engine/clean.hpp"
#include "engine/report.hpp"
#include "engine/sys.hpp"
#include "engine/home_kind.hpp"

namespace cli {

// Objects keep their members in the order they were added.
using JsonValue = nlohmann::ordered_json;

// Serialised forms. A variant without data is the string of its name; one
// with data is an object whose single member is named by the variant
// ({"denied": {"errno": 13}}, {"running_app": "label"}).
JsonValue to_json(engine::CategoryId id);
JsonValue to_json(engine::HomeKind kind);
JsonValue to_json(engine::FdaStatus status);
JsonValue to_json(engine::FileKind kind);
JsonValue to_json(const engine::RootState& state);
JsonValue to_json(const engine::BlockReason& reason);
JsonValue to_json(const engine::ItemState& state);
JsonValue to_json(engine::CategoryState state);
JsonValue to_json(const engine::ItemStatus& status);
JsonValue to_json(const engine::SkipReason& reason);
JsonValue to_json(const engine::FailReason& reason);
JsonValue to_json(const std::optional<engine::VolumeSpace>& volume);  // null when absent
JsonValue to_json(const engine::RootResult& root);
JsonValue to_json(const engine::ScanItem& item);                      // the raw name is never written
JsonValue to_json(const engine::PathError& error);
JsonValue to_json(const engine::ItemOutcome& outcome);

// Why a document could not be written, with a text for the user.
struct JsonError {
    std::string text;
};

// The documents are written member by member, each element of a list from
// a small document of its own, so that no tree of a whole report is made.

// Appends the document (two-space indent, members in declared order, no
// final newline) to `out`. On an error `out` is left as it was.
std::expected<void, JsonError> write_scan_json(const engine::ScanReport& report, std::string& out);
std::expected<void, JsonError> write_clean_json(const engine::CleanReport& report, std::string& out);

// The whole output of --scan --json or --dry-run --json: the document and
// one "\n" in a buffer that started with 128 bytes reserved.
std::expected<std::string, JsonError> scan_json_output(const engine::ScanReport& report);
std::expected<std::string, JsonError> clean_json_output(const engine::CleanReport& report);

// The same output handed to `drain` in pieces of at least `chunk` bytes
// (the last one shorter) while it is made, so that the document of a large
// home is never held whole. Its texts are checked first: a report that
// cannot be serialised hands on nothing. After a drain that failed no more
// are made. The value: whether every drain succeeded.
using JsonDrain = std::function<bool(std::string_view piece)>;
inline constexpr std::size_t JSON_CHUNK = std::size_t{1} << 20;
std::expected<bool, JsonError> drain_scan_json_output(const engine::ScanReport& report, const JsonDrain& drain,
                                                      std::size_t chunk = JSON_CHUNK);
std::expected<bool, JsonError> drain_clean_json_output(const engine::CleanReport& report, const JsonDrain& drain,
                                                       std::size_t chunk = JSON_CHUNK);

// "vorlix: JSON 으로 바꾸지 못했습니다: {}\n" with the error's text.
std::string json_error_message(const JsonError& error);

}  // namespace cli
