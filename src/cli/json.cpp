/*
 * Turns the engine's records into ordered JSON values and writes the scan and clean reports member
 * by member. Each to_json gives a variant without data the string of its name, and a variant with
 * data an object keyed by that name. A document is written by Members over an Out. Members writes
 * the top-level braces, commas and two-space indentation by hand. Each member value and each list
 * element is dumped on its own by the library and re-indented, so no tree of a whole report is
 * ever built. Out either collects into a string or hands filled chunks to a drain.
 * append_document, output and drained wrap one writing each and turn exceptions into JsonError.
 */
#include "cli/json.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <string_view>

#include "engine/format.hpp"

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
    // Only Denied and Error carry an errno, giving e.g. {"denied": {"errno": 13}}; every other
    // root state is its bare name.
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
    // Nests the block reason, so a running-app block becomes an object inside an object, with the
    // label at the innermost level.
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
    // The identity is built as its own object first, so it can be moved in as one nested member.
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
    // An unknown modification time is written as null rather than omitted, so every item has the
    // same members.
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

namespace {

// Where a document goes while it is written: into `buf`, which is handed to
// the drain and emptied whenever it holds `chunk` bytes; without a drain it
// collects the whole document.
class Out {
public:
    // buf_ is the caller's string and is only referenced. With no drain, chunk is never consulted.
    Out(std::string& buf, const JsonDrain* drain, std::size_t chunk) : buf_(buf), drain_(drain), chunk_(chunk) {}

    void put(std::string_view s) {
        buf_.append(s);
        // The check runs after appending, so a piece handed on can be longer than chunk. spaces()
        // never hands on, so indentation after a newline is sent with the following piece.
        if (drain_ && buf_.size() >= chunk_) hand_on();
    }
    void spaces(std::size_t n) { buf_.append(n, ' '); }
    // A value dumped as a document of its own, each of its lines after the
    // first indented by `indent` more: what it looks like nested that deep.
    // Strict: text that is not UTF-8 is an error, never altered.
    void value(const JsonValue& v, std::size_t indent) {
        // The dump is indented by 2, keeps non-ASCII text as is, and uses the strict handler,
        // under which invalid UTF-8 throws the library's type_error 316.
        const std::string text = v.dump(2, ' ', false, nlohmann::detail::error_handler_t::strict);
        std::size_t from = 0;
        // After every newline the extra indent is added, e.g. "{\n  \"a\": 1\n}" with indent 2
        // becomes "{\n    \"a\": 1\n  }", which lines up where the value sits two spaces in.
        for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', from)) {
            put(std::string_view(text).substr(from, nl + 1 - from));
            spaces(indent);
            from = nl + 1;
        }
        put(std::string_view(text).substr(from));
    }
    // Hands on what is left; whether every drain succeeded.
    bool finish() {
        if (drain_ && !buf_.empty()) hand_on();
        return ok_;
    }

private:
    void hand_on() {
        // After the first refused piece no further drain calls are made, but the buffer is still
        // cleared, so memory stays bounded until the end.
        if (ok_) ok_ = (*drain_)(buf_);
        buf_.clear();
    }

    std::string& buf_;
    const JsonDrain* drain_;
    std::size_t chunk_;
    bool ok_ = true;
};

// The members of the document, at the document's level: one two spaces in.
class Members {
public:
    // Writes the opening brace at once. close() must be called last to write the closing one, and
    // start() supplies the separating commas.
    explicit Members(Out& out) : out_(out) { out_.put("{"); }

    void member(std::string_view name, const JsonValue& v) {
        start(name);
        out_.value(v, 2);
    }
    template <class Range>
    void list(std::string_view name, const Range& elements) {
        start(name);
        // An empty list is written inline as [], without the line breaks a filled one gets.
        if (std::begin(elements) == std::end(elements)) {
            out_.put("[]");
            return;
        }
        out_.put("[");
        bool first = true;
        for (const auto& e : elements) {
            // Elements sit four spaces in, inside a member that is two in, so each element is
            // dumped with indent 4.
            out_.put(first ? "\n    " : ",\n    ");
            first = false;
            out_.value(to_json(e), 4);
        }
        out_.put("\n  ]");
    }
    void close() { out_.put("\n}"); }

private:
    void start(std::string_view name) {
        out_.put(first_ ? "\n  \"" : ",\n  \"");
        first_ = false;
        out_.put(name);
        out_.put("\": ");
    }

    Out& out_;
    bool first_ = true;
};

// The order of these calls is the member order of the document.
void write_scan(const engine::ScanReport& report, Out& out) {
    Members m(out);
    m.member("id", u64(report.id));
    m.member("home_display", text(report.home_display));
    m.member("home_kind", to_json(report.home_kind));
    m.member("home_dev", u64(report.home_dev));
    m.member("home_ino", u64(report.home_ino));
    m.member("fda", to_json(report.fda));
    m.member("volume", to_json(report.volume));
    m.list("roots", report.roots);
    m.list("items", report.items);
    m.member("elapsed_ms", u64(report.elapsed_ms));
    m.member("cancelled", report.cancelled);
    // A report not stopped inside any category gets null here rather than a missing member.
    m.member("stopped_in", report.stopped_in ? to_json(*report.stopped_in) : JsonValue(nullptr));
    m.close();
}

void write_clean(const engine::CleanReport& report, Out& out) {
    // counts is one member, so it is built as a small object and dumped like any other value.
    JsonValue counts = JsonValue::object();
    counts["removed"] = static_cast<std::uint32_t>(report.counts.removed);
    counts["partial"] = static_cast<std::uint32_t>(report.counts.partial);
    counts["skipped"] = static_cast<std::uint32_t>(report.counts.skipped);
    counts["failed"] = static_cast<std::uint32_t>(report.counts.failed);

    Members m(out);
    m.member("scan_id", u64(report.scan_id));
    m.member("dry_run", report.dry_run);
    m.member("cancelled", report.cancelled);
    m.list("outcomes", report.outcomes);
    m.member("removed_alloc_bytes", u64(report.removed_alloc_bytes));
    m.member("shared_unfreed_bytes", u64(report.shared_unfreed_bytes));
    m.member("removed_entries", u64(report.removed_entries));
    m.member("counts", counts);
    m.member("volume_before", to_json(report.volume_before));
    m.member("volume_after", to_json(report.volume_after));
    m.member("elapsed_ms", u64(report.elapsed_ms));
    m.close();
}

constexpr std::string_view NOT_UTF8 = "UTF-8 이 아닌 글자가 들어 있습니다";

// Whether every text the document of a report holds is UTF-8, the one
// reason its writing can fail: asked before the first piece goes out.
bool texts_are_utf8(const engine::ScanReport& report) {
    using engine::format::is_valid_utf8;
    // Mirrors the texts to_json writes: the label is checked only for a running-app block, because
    // that is the only case in which it is written.
    if (!is_valid_utf8(report.home_display)) return false;
    for (const auto& root : report.roots) {
        if (!is_valid_utf8(root.display_path)) return false;
    }
    for (const auto& item : report.items) {
        if (!is_valid_utf8(item.display_name) || !is_valid_utf8(item.display_path)) return false;
        if (item.state.is_blocked_by(engine::BlockReason::Kind::RunningApp) && !is_valid_utf8(item.state.reason.label)) {
            return false;
        }
    }
    return true;
}

bool texts_are_utf8(const engine::CleanReport& report) {
    using engine::format::is_valid_utf8;
    for (const auto& outcome : report.outcomes) {
        if (!is_valid_utf8(outcome.display_path)) return false;
        const auto& status = outcome.status;
        // Checks the skip label only for a running-app skip; a refused root's state carries an
        // errno, not text.
        if (status.kind == engine::ItemStatus::Kind::Skipped && status.skip.kind == engine::SkipReason::Kind::RunningApp &&
            !is_valid_utf8(status.skip.label)) {
            return false;
        }
        for (const auto& error : outcome.errors) {
            if (!is_valid_utf8(error.display_path)) return false;
        }
    }
    return true;
}

// Runs one writing of a document; any exception becomes a JsonError.
template <class Write>
std::expected<void, JsonError> guarded(Write&& write) {
    try {
        write();
        return {};
    } catch (const nlohmann::json::type_error& e) {
        // 316 is the library's id for invalid UTF-8; it gets the fixed user-facing text, and any
        // other type error keeps the library's message.
        if (e.id == 316) return std::unexpected(JsonError{std::string(NOT_UTF8)});
        return std::unexpected(JsonError{e.what()});
    } catch (const std::exception& e) {
        return std::unexpected(JsonError{e.what()});
    }
}

template <class Report, class Writer>
std::expected<void, JsonError> append_document(const Report& report, Writer write, std::string& out) {
    // Remembers where this document starts, so a failure partway through truncates only what this
    // call appended.
    const std::size_t kept = out.size();
    auto written = guarded([&] {
        Out o(out, nullptr, 0);
        write(report, o);
    });
    if (!written) out.resize(kept);
    return written;
}

template <class Report, class Writer>
std::expected<std::string, JsonError> output(const Report& report, Writer write) {
    std::string buf;
    buf.reserve(128);
    if (auto ok = append_document(report, write, buf); !ok) return std::unexpected(ok.error());
    // The trailing newline is added only after a successful document.
    buf.push_back('\n');
    return buf;
}

template <class Report, class Writer>
std::expected<bool, JsonError> drained(const Report& report, Writer write, const JsonDrain& drain,
                                       std::size_t chunk) {
    // Pieces already handed on cannot be taken back: the one error writing
    // can meet is looked for before the first one goes.
    if (!texts_are_utf8(report)) return std::unexpected(JsonError{std::string(NOT_UTF8)});
    std::string buf;
    // The buffer grows to just past chunk before it is handed on. The min keeps a very large chunk
    // from reserving more than JSON_CHUNK up front.
    buf.reserve(std::min(chunk, JSON_CHUNK) + 128);
    bool handed_on = false;
    auto written = guarded([&] {
        Out o(buf, &drain, chunk);
        write(report, o);
        // The final newline goes through put, so it travels in the last piece handed on by
        // finish().
        o.put("\n");
        handed_on = o.finish();
    });
    // An exception is still turned into an error here, even though pieces handed on before it
    // cannot be taken back.
    if (!written) return std::unexpected(written.error());
    return handed_on;
}

}  // namespace

std::expected<void, JsonError> write_scan_json(const engine::ScanReport& report, std::string& out) {
    return append_document(report, write_scan, out);
}

std::expected<void, JsonError> write_clean_json(const engine::CleanReport& report, std::string& out) {
    return append_document(report, write_clean, out);
}

std::expected<std::string, JsonError> scan_json_output(const engine::ScanReport& report) {
    return output(report, write_scan);
}

std::expected<std::string, JsonError> clean_json_output(const engine::CleanReport& report) {
    return output(report, write_clean);
}

std::expected<bool, JsonError> drain_scan_json_output(const engine::ScanReport& report, const JsonDrain& drain,
                                                      std::size_t chunk) {
    return drained(report, write_scan, drain, chunk);
}

std::expected<bool, JsonError> drain_clean_json_output(const engine::CleanReport& report, const JsonDrain& drain,
                                                       std::size_t chunk) {
    return drained(report, write_clean, drain, chunk);
}

std::string json_error_message(const JsonError& error) {
    std::string msg = "vorlix: JSON 으로 바꾸지 못했습니다: ";
    msg += error.text;
    msg += '\n';
    return msg;
}

}  // namespace cli
