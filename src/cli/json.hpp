// The JSON reports of --scan and --dry-run, and the serialised form of every
// engine record they hold. The text reports render the same forms through
// cli::value_text, so this is the one place those forms are defined.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/catalog.hpp"
#include "engine/clean.hpp"
#include "engine/report.hpp"
#include "engine/sys.hpp"
#include "engine/types.hpp"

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
JsonValue to_json(const engine::ScanReport& report);
JsonValue to_json(const engine::PathError& error);
JsonValue to_json(const engine::ItemOutcome& outcome);
JsonValue to_json(const engine::CleanReport& report);

// Why a document could not be written, with a text for the user.
struct JsonError {
    std::string text;
};

// Appends the document (two-space indent, members in declared order, no
// final newline) to `out`. On an error `out` is left as it was.
std::expected<void, JsonError> write_json(const JsonValue& document, std::string& out);
std::expected<void, JsonError> write_scan_json(const engine::ScanReport& report, std::string& out);
std::expected<void, JsonError> write_clean_json(const engine::CleanReport& report, std::string& out);

// The whole output of --scan --json or --dry-run --json: the document and
// one "\n" in a buffer that started with 128 bytes reserved.
std::expected<std::string, JsonError> scan_json_output(const engine::ScanReport& report);
std::expected<std::string, JsonError> clean_json_output(const engine::CleanReport& report);

// "vorlix: JSON 으로 바꾸지 못했습니다: {}\n" with the error's text.
std::string json_error_message(const JsonError& error);

}  // namespace cli
