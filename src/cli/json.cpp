#include "cli/json.hpp"

#include <cstdint>
#include <exception>
#include <string_view>

namespace cli {

namespace {

using engine::RootState;

// An object holding the single member `name`.
JsonValue single(std::string_view name, JsonValue v) {
    JsonValue o = JsonValue::object();
    o[std::string(name)] = std::move(v);
    return o;
}

JsonValue errno_object(int err) {
    JsonValue o = JsonValue::object();
    o["errno"] = static_cast<std::int32_t>(err);
    return o;
}

JsonValue text(std::string_view s) { return JsonValue(std::string(s)); }

JsonValue u64(std::uint64_t n) { return JsonValue(n); }

}  // namespace

JsonValue to_json(engine::CategoryId id) { return text(engine::category_name(id)); }

JsonValue to_json(engine::HomeKind kind) { return text(engine::home_kind_name(kind)); }

JsonValue to_json(engine::FdaStatus status) { return text(engine::fda_status_name(status)); }

JsonValue to_json(engine::FileKind kind) { return text(engine::file_kind_name(kind)); }

JsonValue to_json(const RootState& state) {
    const std::string_view name = engine::root_state_name(state.kind);
    if (state.kind == RootState::Kind::Denied || state.kind == RootState::Kind::Error) {
        return single(name, errno_object(state.err));
    }
    return text(name);
}

JsonValue to_json(const engine::BlockReason& reason) {
    const std::string_view name = engine::block_reason_name(reason.kind);
    if (reason.kind == engine::BlockReason::Kind::RunningApp) return single(name, text(reason.label));
    return text(name);
}

JsonValue to_json(const engine::ItemState& state) {
    const std::string_view name = engine::item_state_name(state.kind);
    if (state.kind == engine::ItemState::Kind::Blocked) return single(name, to_json(state.reason));
    return text(name);
}

JsonValue to_json(engine::CategoryState state) { return text(engine::category_state_name(state)); }

JsonValue to_json(const engine::SkipReason& reason) {
    using K = engine::SkipReason::Kind;
    const std::string_view name = engine::skip_reason_name(reason.kind);
    if (reason.kind == K::RootRefused) return single(name, to_json(reason.root));
    if (reason.kind == K::RunningApp) return single(name, text(reason.label));
    return text(name);
}

JsonValue to_json(const engine::FailReason& reason) {
    const std::string_view name = engine::fail_reason_name(reason.kind);
    if (reason.kind == engine::FailReason::Kind::Io) return single(name, errno_object(reason.err));
    return text(name);
}

JsonValue to_json(const engine::ItemStatus& status) {
    using K = engine::ItemStatus::Kind;
    const std::string_view name = engine::item_status_name(status.kind);
    if (status.kind == K::Skipped) return single(name, to_json(status.skip));
    if (status.kind == K::Failed) return single(name, to_json(status.fail));
    return text(name);
}

JsonValue to_json(const std::optional<engine::VolumeSpace>& volume) {
    if (!volume) return JsonValue(nullptr);
    JsonValue o = JsonValue::object();
    o["total_bytes"] = u64(volume->total_bytes);
    o["available_bytes"] = u64(volume->available_bytes);
    return o;
}

JsonValue to_json(const engine::RootResult& root) {
    JsonValue o = JsonValue::object();
    o["category"] = to_json(root.category);
    o["root_index"] = static_cast<std::uint8_t>(root.root_index);
    o["display_path"] = text(root.display_path);
    o["state"] = to_json(root.state);
    return o;
}

JsonValue to_json(const engine::ScanItem& item) {
    JsonValue ident = JsonValue::object();
    ident["dev"] = u64(item.ident.dev);
    ident["ino"] = u64(item.ident.ino);
    ident["kind"] = to_json(item.ident.kind);

    JsonValue o = JsonValue::object();
    o["id"] = static_cast<std::uint32_t>(item.id.value);
    o["category"] = to_json(item.category);
    o["root_index"] = static_cast<std::uint8_t>(item.root_index);
    o["display_name"] = text(item.display_name);
    o["display_path"] = text(item.display_path);
    o["ident"] = std::move(ident);
    o["alloc_bytes"] = u64(item.alloc_bytes);
    o["shared_bytes"] = u64(item.shared_bytes);
    o["logical_bytes"] = u64(item.logical_bytes);
    o["entries"] = u64(item.entries);
    o["modified_unix"] =
        item.modified_unix ? JsonValue(static_cast<std::int64_t>(*item.modified_unix)) : JsonValue(nullptr);
    o["state"] = to_json(item.state);
    o["default_selected"] = item.default_selected;
    o["partial"] = item.partial;
    o["unreadable"] = u64(item.unreadable);
    o["locked_dirs"] = u64(item.locked_dirs);
    o["stuck_entries"] = u64(item.stuck_entries);
    o["stuck_alloc_bytes"] = u64(item.stuck_alloc_bytes);
    return o;
}

JsonValue to_json(const engine::ScanReport& report) {
    JsonValue roots = JsonValue::array();
    for (const auto& r : report.roots) roots.push_back(to_json(r));
    JsonValue items = JsonValue::array();
    for (const auto& i : report.items) items.push_back(to_json(i));

    JsonValue o = JsonValue::object();
    o["id"] = u64(report.id);
    o["home_display"] = text(report.home_display);
    o["home_kind"] = to_json(report.home_kind);
    o["home_dev"] = u64(report.home_dev);
    o["home_ino"] = u64(report.home_ino);
    o["fda"] = to_json(report.fda);
    o["volume"] = to_json(report.volume);
    o["roots"] = std::move(roots);
    o["items"] = std::move(items);
    o["elapsed_ms"] = u64(report.elapsed_ms);
    o["cancelled"] = report.cancelled;
    o["stopped_in"] = report.stopped_in ? to_json(*report.stopped_in) : JsonValue(nullptr);
    return o;
}

JsonValue to_json(const engine::PathError& error) {
    JsonValue o = JsonValue::object();
    o["display_path"] = text(error.display_path);
    o["errno"] = static_cast<std::int32_t>(error.err);
    o["op"] = text(engine::path_op_name(error.op));
    return o;
}

JsonValue to_json(const engine::ItemOutcome& outcome) {
    JsonValue errors = JsonValue::array();
    for (const auto& e : outcome.errors) errors.push_back(to_json(e));

    JsonValue o = JsonValue::object();
    o["item"] = static_cast<std::uint32_t>(outcome.item.value);
    o["category"] = to_json(outcome.category);
    o["display_path"] = text(outcome.display_path);
    o["status"] = to_json(outcome.status);
    o["removed_entries"] = u64(outcome.removed_entries);
    o["removed_alloc_bytes"] = u64(outcome.removed_alloc_bytes);
    o["remaining_entries"] = u64(outcome.remaining_entries);
    o["errors"] = std::move(errors);
    o["more_errors"] = u64(outcome.more_errors);
    return o;
}

JsonValue to_json(const engine::CleanReport& report) {
    JsonValue outcomes = JsonValue::array();
    for (const auto& oc : report.outcomes) outcomes.push_back(to_json(oc));
    JsonValue counts = JsonValue::object();
    counts["removed"] = static_cast<std::uint32_t>(report.counts.removed);
    counts["partial"] = static_cast<std::uint32_t>(report.counts.partial);
    counts["skipped"] = static_cast<std::uint32_t>(report.counts.skipped);
    counts["failed"] = static_cast<std::uint32_t>(report.counts.failed);

    JsonValue o = JsonValue::object();
    o["scan_id"] = u64(report.scan_id);
    o["dry_run"] = report.dry_run;
    o["cancelled"] = report.cancelled;
    o["outcomes"] = std::move(outcomes);
    o["removed_alloc_bytes"] = u64(report.removed_alloc_bytes);
    o["shared_unfreed_bytes"] = u64(report.shared_unfreed_bytes);
    o["removed_entries"] = u64(report.removed_entries);
    o["counts"] = std::move(counts);
    o["volume_before"] = to_json(report.volume_before);
    o["volume_after"] = to_json(report.volume_after);
    o["elapsed_ms"] = u64(report.elapsed_ms);
    return o;
}

std::expected<void, JsonError> write_json(const JsonValue& document, std::string& out) {
    try {
        // Strict: text that is not UTF-8 is an error, never altered.
        std::string text = document.dump(2, ' ', false, nlohmann::detail::error_handler_t::strict);
        out.append(text);
        return {};
    } catch (const nlohmann::json::type_error& e) {
        if (e.id == 316) return std::unexpected(JsonError{"UTF-8 이 아닌 글자가 들어 있습니다"});
        return std::unexpected(JsonError{e.what()});
    } catch (const std::exception& e) {
        return std::unexpected(JsonError{e.what()});
    }
}

std::expected<void, JsonError> write_scan_json(const engine::ScanReport& report, std::string& out) {
    try {
        return write_json(to_json(report), out);
    } catch (const std::exception& e) {
        return std::unexpected(JsonError{e.what()});
    }
}

std::expected<void, JsonError> write_clean_json(const engine::CleanReport& report, std::string& out) {
    try {
        return write_json(to_json(report), out);
    } catch (const std::exception& e) {
        return std::unexpected(JsonError{e.what()});
    }
}

namespace {

template <class Report, class Writer>
std::expected<std::string, JsonError> output(const Report& report, Writer write) {
    std::string buf;
    buf.reserve(128);
    if (auto ok = write(report, buf); !ok) return std::unexpected(ok.error());
    buf.push_back('\n');
    return buf;
}

}  // namespace

std::expected<std::string, JsonError> scan_json_output(const engine::ScanReport& report) {
    return output(report, write_scan_json);
}

std::expected<std::string, JsonError> clean_json_output(const engine::CleanReport& report) {
    return output(report, write_clean_json);
}

std::string json_error_message(const JsonError& error) {
    std::string msg = "vorlix: JSON 으로 바꾸지 못했습니다: ";
    msg += error.text;
    msg += '\n';
    return msg;
}

}  // namespace cli
