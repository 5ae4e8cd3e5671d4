// The read-only --scan command and its Korean text report, and the compact
// renderer that the text reports use for engine codes.
#pragma once

#include <string>

#include "cli/json.hpp"
#include "engine/home.hpp"
#include "engine/report.hpp"
#include "engine/running_apps.hpp"

namespace cli {

// Scans `home` once and writes the report to standard output, as text or,
// with `json`, as the JSON document. 0 when the report was written, else 2.
int run_scan(const engine::Home& home, const engine::RunningApps& running_apps, bool json);

// The whole text report; ends with a newline.
std::string render_scan(const engine::ScanReport& report);

// A short text for a serialised value in a report line: a string sanitised,
// an object as its members sorted by name ("name=number" or
// "name(value)", joined by ", "), anything else as compact JSON.
std::string value_text(const JsonValue& value);

}  // namespace cli
