// The JSON reports written member by member and handed on in pieces are the
// very bytes of the documents as one tree of the stream_whole report printed them
// (the earlier writer, kept here as the reference), for hand-built records
// and for the reports of real test homes; a report that cannot be written
// hands on nothing, and a failed piece stops the rest.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/json.hpp"
#include "engine/clean.hpp"
#include "engine/deleter.hpp"
#include "engine/plan.hpp"
#include "engine/scan.hpp"
#include "support/test_home.hpp"
#include "support/testutil.hpp"

namespace {

using namespace engine;
using cli::JsonValue;
using cli::to_json;

// ---- the reference: one tree of the stream_whole document, printed at once --------

JsonValue stream_tree_of(const ScanReport& report) {
    // Builds the stream_whole scan document as one tree, member by member, in the order the
    // streamed writer must reproduce. Roots and items keep the report's order.
    JsonValue roots = JsonValue::array();
    for (const auto& r : report.roots) roots.push_back(to_json(r));
    JsonValue items = JsonValue::array();
    for (const auto& i : report.items) items.push_back(to_json(i));
    JsonValue o = JsonValue::object();
    o["id"] = report.id;
    o["home_display"] = report.home_display;
    o["home_kind"] = to_json(report.home_kind);
    o["home_dev"] = report.home_dev;
    o["home_ino"] = report.home_ino;
    o["fda"] = to_json(report.fda);
    o["volume"] = to_json(report.volume);
    o["roots"] = std::move(roots);
    o["items"] = std::move(items);
    o["elapsed_ms"] = report.elapsed_ms;
    o["cancelled"] = report.cancelled;
    // A missing stopped_in becomes an explicit JSON null rather than being left out, so the member
    // is always present.
    o["stopped_in"] = report.stopped_in ? to_json(*report.stopped_in) : JsonValue(nullptr);
    return o;
}

// The clean report's tree, with counts nested as an object of four members and the two volume
// snapshots written through to_json.
JsonValue stream_tree_of(const CleanReport& report) {
    JsonValue outcomes = JsonValue::array();
    for (const auto& oc : report.outcomes) outcomes.push_back(to_json(oc));
    JsonValue counts = JsonValue::object();
    // Each count is cast to std::uint32_t so the JSON integer it makes matches the type the writer
    // under test uses. The "every kind of outcome" case puts UINT32_MAX in removed to check the
    // full range prints.
    counts["removed"] = static_cast<std::uint32_t>(report.counts.removed);
    counts["partial"] = static_cast<std::uint32_t>(report.counts.partial);
    counts["skipped"] = static_cast<std::uint32_t>(report.counts.skipped);
    counts["failed"] = static_cast<std::uint32_t>(report.counts.failed);
    JsonValue o = JsonValue::object();
    o["scan_id"] = report.scan_id;
    o["dry_run"] = report.dry_run;
    o["cancelled"] = report.cancelled;
    o["outcomes"] = std::move(outcomes);
    o["removed_alloc_bytes"] = report.removed_alloc_bytes;
    o["shared_unfreed_bytes"] = report.shared_unfreed_bytes;
    o["removed_entries"] = report.removed_entries;
    o["counts"] = std::move(counts);
    o["volume_before"] = to_json(report.volume_before);
    o["volume_after"] = to_json(report.volume_after);
    o["elapsed_ms"] = report.elapsed_ms;
    return o;
}

template <class Report>
std::string stream_reference(const Report& report) {
    // Indent of two spaces, non-ASCII text written as raw UTF-8 bytes, and the strict error
    // handler, which makes nlohmann throw on invalid UTF-8 instead of replacing it. The reference
    // is therefore only called on valid reports. The trailing newline matches the one the command
    // output ends with.
    return stream_tree_of(report).dump(2, ' ', false, nlohmann::detail::error_handler_t::strict) + "\n";
}

// ---- the outputs under test ---------------------------------------------------

std::expected<std::string, cli::JsonError> stream_whole(const ScanReport& r) { return cli::scan_json_output(r); }
// Overload picked by report type, so the templates below work for both kinds of report.
std::expected<std::string, cli::JsonError> stream_whole(const CleanReport& r) { return cli::clean_json_output(r); }

// What a drained run leaves behind: the writer's own result, every piece appended in order, and
// each piece's size, including a piece the drain refused.
struct StreamDrained {
    std::expected<bool, cli::JsonError> result;
    std::string joined;
    std::vector<std::size_t> sizes;
};

template <class Report>
StreamDrained stream_drained(const Report& r, std::size_t chunk, int fail_at = -1) {
    // The result starts as true only to fill the field; it is always overwritten by the drain call
    // below.
    StreamDrained d{true, {}, {}};
    const cli::JsonDrain drain = [&](std::string_view piece) {
        // The piece whose zero-based index equals fail_at is refused. With the default of -1 no
        // index matches, so every piece is accepted. The refused piece is still recorded, which
        // lets a test count how many pieces arrived in all.
        const bool ok = static_cast<int>(d.sizes.size()) != fail_at;
        d.sizes.push_back(piece.size());
        d.joined.append(piece);
        return ok;
    };
    // The choice of drain function is made at compile time, so each instantiation only names the
    // function for its own report type.
    if constexpr (std::is_same_v<Report, ScanReport>) {
        d.result = cli::drain_scan_json_output(r, drain, chunk);
    } else {
        d.result = cli::drain_clean_json_output(r, drain, chunk);
    }
    return d;
}

// Every way of writing the report gives the reference's bytes, whatever the
// size of the pieces; every piece but the last is at least that size.
template <class Report>
void expect_stream_bytes(const Report& r) {
    // The reference is built first, so that every output is compared against the same bytes.
    const std::string expected = stream_reference(r);
    const auto one = stream_whole(r);
    ASSERT_TRUE(one) << one.error().text;
    EXPECT_EQ(*one, expected);
    // Sizes of 1 and 7 force pieces to break inside numbers, escapes and multibyte characters.
    // 4096 and JSON_CHUNK let a whole small document fit in one piece.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, cli::JSON_CHUNK}) {
        SCOPED_TRACE("pieces of " + std::to_string(chunk));
        const StreamDrained d = stream_drained(r, chunk);
        ASSERT_TRUE(d.result) << d.result.error().text;
        EXPECT_TRUE(*d.result);
        EXPECT_EQ(d.joined, expected);
        ASSERT_FALSE(d.sizes.empty());
        // The last piece may be shorter than chunk; every earlier piece must have reached at least
        // chunk bytes before being handed on.
        for (std::size_t i = 0; i + 1 < d.sizes.size(); ++i) EXPECT_GE(d.sizes[i], chunk);
    }
}

// ---- hand-built records -----------------------------------------------------

ScanItem stream_item(std::uint32_t id, std::string display_name, ItemState state) {
    // Builds an item whose numbers sit at extremes: an alloc_bytes of UINT64_MAX and a
    // modified_unix of INT64_MIN test that the widest integers print exactly. The raw name is set
    // so a test can see it never reaches the document.
    ScanItem it;
    it.id = ItemId{id};
    it.category = CategoryId::UserLogs;
    it.display_name = display_name;
    it.display_path = "~/Library/Logs/" + display_name;
    it.ident = FileIdent{2049, 1000 + id, FileKind::Dir};
    it.alloc_bytes = UINT64_MAX;
    it.logical_bytes = 3;
    it.entries = 2;
    it.modified_unix = INT64_MIN;
    it.state = std::move(state);
    it.name = "raw";
    return it;
}

// Texts the writer escapes or leaves: quote, backslash, the short escapes,
// other controls, DEL, Korean, a line separator.
const std::string STREAM_ESCAPES = "q\"b\\s/\b\f\n\r\t\x01\x1f\x7f 한글 \xe2\x80\xa8";

std::vector<std::pair<const char*, ScanReport>> stream_scan_cases() {
    std::vector<std::pair<const char*, ScanReport>> cases;
    // A default report: empty roots and items arrays, and whatever defaults the other members
    // hold.
    cases.emplace_back("nothing at all", ScanReport{});

    ScanReport full;
    full.id = UINT64_MAX;
    full.home_display = "/tmp/" + STREAM_ESCAPES;
    full.home_kind = HomeKind::Live;
    full.home_dev = 0;
    full.home_ino = UINT64_MAX;
    full.fda = FdaStatus::Unknown;
    full.volume = VolumeSpace{UINT64_MAX, 0};
    // The four roots cover the ok state, Denied with an errno, Error with a negative errno, and a
    // data-less kind. They also cover the root_index values 0, 1 and 255, and a display path full
    // of escapes.
    full.roots = {
        RootResult{CategoryId::UserCaches, 0, "~/Library/Caches", RootState::ok()},
        RootResult{CategoryId::UserLogs, 1, "~/" + STREAM_ESCAPES, RootState{RootState::Kind::Denied, EACCES}},
        RootResult{CategoryId::Trash, 255, "~/.Trash", RootState{RootState::Kind::Error, -5}},
        RootResult{CategoryId::GuidePnpmStore, 0, "~/p", RootState{RootState::Kind::SymlinkInPath, 0}},
    };
    // A running-app block carries a label, so STREAM_ESCAPES is used there to test escaping inside
    // the nested state object. The stuck counters are set to distinct non-zero values.
    ScanItem blocked = stream_item(0, "com.example.running", ItemState::blocked(BlockReason::running_app(STREAM_ESCAPES)));
    blocked.partial = true;
    blocked.unreadable = 1;
    blocked.locked_dirs = 2;
    blocked.stuck_entries = 3;
    blocked.stuck_alloc_bytes = 4;
    ScanItem escaped = stream_item(1, STREAM_ESCAPES, ItemState::selectable());
    escaped.default_selected = true;
    // A std::nullopt modification time must come out as null, and a zero ident tests the "other"
    // file kind.
    escaped.modified_unix = std::nullopt;
    escaped.ident = FileIdent{0, 0, FileKind::Other};
    full.items = {blocked, escaped, stream_item(2, "advice", ItemState::advice_only()),
                  stream_item(3, "other", ItemState::blocked(BlockReason::of(BlockReason::Kind::OtherVolume)))};
    full.elapsed_ms = 12;
    full.cancelled = true;
    full.stopped_in = CategoryId::XdgCache;
    cases.emplace_back("every kind of member", full);

    ScanReport roots_only;
    // Takes the Denied root with escaped text alone, so a document with a filled roots array and
    // an empty items array is covered.
    roots_only.roots = {full.roots[1]};
    roots_only.volume = VolumeSpace{5, 4};
    cases.emplace_back("roots without items", roots_only);

    ScanReport items_only;
    // The escaped, selectable item alone, so the items array is the only filled one.
    items_only.items = {full.items[1]};
    cases.emplace_back("items without roots", items_only);
    return cases;
}

std::vector<std::pair<const char*, CleanReport>> stream_clean_cases() {
    std::vector<std::pair<const char*, CleanReport>> cases;
    // A report with no outcomes still writes its counts object and null volumes.
    CleanReport empty;
    empty.dry_run = true;
    cases.emplace_back("no outcomes", empty);

    CleanReport full;
    full.scan_id = UINT64_MAX;
    full.dry_run = true;
    full.cancelled = true;
    ItemOutcome partial;
    partial.item = ItemId{UINT32_MAX};
    partial.category = CategoryId::NpmCache;
    partial.display_path = "~/" + STREAM_ESCAPES;
    partial.status = ItemStatus::partially_removed();
    partial.removed_entries = 1;
    partial.removed_alloc_bytes = UINT64_MAX;
    partial.remaining_entries = 2;
    // Twenty errors, each with an escaped path and an errno running from 0 down to -19, make the
    // errors array long enough to span many pieces.
    for (int i = 0; i < 20; ++i) {
        partial.errors.push_back(PathError{"~/e" + std::to_string(i) + STREAM_ESCAPES, -i, PathOp::Unlink});
    }
    partial.more_errors = 5;
    ItemOutcome running;
    running.item = ItemId{1};
    running.display_path = "~/r";
    running.status = ItemStatus::skipped(SkipReason::running_app(STREAM_ESCAPES));
    ItemOutcome refused;
    refused.item = ItemId{2};
    refused.display_path = "~/d";
    // A skip whose payload is itself a root state nests three objects deep.
    refused.status = ItemStatus::skipped(SkipReason::root_refused(RootState{RootState::Kind::Denied, EACCES}));
    ItemOutcome failed;
    failed.item = ItemId{3};
    failed.display_path = "~/f";
    failed.status = ItemStatus::failed(FailReason::io(EIO));
    full.outcomes = {partial, running, refused, failed};
    full.removed_alloc_bytes = 1;
    full.shared_unfreed_bytes = 2;
    full.removed_entries = 3;
    full.counts = CleanCounts{UINT32_MAX, 1, 2, 1};
    full.volume_before = VolumeSpace{10, 9};
    full.volume_after = VolumeSpace{10, 10};
    full.elapsed_ms = UINT64_MAX;
    cases.emplace_back("every kind of outcome", full);
    return cases;
}

// Every hand-built scan and clean report, both whole and drained in each piece size, must equal
// the reference bytes.
TEST(JsonStream, HandBuiltReportsGiveTheBytesOfTheWholeTree) {
    for (const auto& [name, report] : stream_scan_cases()) {
        SCOPED_TRACE(name);
        expect_stream_bytes(report);
    }
    for (const auto& [name, report] : stream_clean_cases()) {
        SCOPED_TRACE(name);
        expect_stream_bytes(report);
    }
}

// ---- real test homes --------------------------------------------------------

struct StreamHomeCase {
    const char* name;
    std::function<void(const testutil::TestHome&)> build;
};

// A dry run of every selectable item of the report, as --select all makes it.
CleanReport stream_dry_run_of(const engine::Home& home, const ScanReport& scan, const RunningApps& apps) {
    // The plan selects every selectable item of the scan. A failure throws, which fails the test
    // with a message rather than going on without a clean report.
    auto plan = CleanPlan::build(scan, scan.selectable_ids());
    if (!plan) throw std::runtime_error("no plan");
    auto authority = Authority::resolve(home, Origin::Cli, true);
    if (!authority) throw std::runtime_error("no authority");
    // The flag stays false, so execute is never asked to stop part way through.
    const std::atomic<bool> never{false};
    return clean::execute(home, *plan, *authority, apps, never, {});
}

TEST(JsonStream, ReportsOfTestHomesGiveTheBytesOfTheWholeTree) {
    const StreamHomeCase cases[] = {
        {"an empty home", [](const testutil::TestHome&) {}},
        {"names that need escapes or are not UTF-8",
         [](const testutil::TestHome& h) {
             // File names with a quote, a backslash, a tab, an escape control, bytes that are not
             // UTF-8, and Korean text check how the scan's display texts come out.
             testutil::make_dirs(h / "Library/Logs");
             testutil::write_file(h / "Library/Logs/q\"uote", "a");
             testutil::write_file(h / "Library/Logs/back\\slash", "b");
             testutil::write_file(h / "Library/Logs/tab\tand\x1b", "c");
             testutil::write_file(h / "Library/Logs/bad\xff\xfe", "d");
             testutil::write_file(h / "Library/Logs/한글 이름", "e");
         }},
        {"blocked and partial items",
         [](const testutil::TestHome& h) {
             testutil::make_dirs(h / "Library/Caches/com.example.running");
             testutil::write_file(h / "Library/Caches/com.example.running/f", "r");
             testutil::make_dirs(h / "Library/Caches/com.example.app/locked");
             testutil::write_file(h / "Library/Caches/com.example.app/locked/f", "l");
             testutil::write_file(h / "Library/Caches/com.example.app/g", "g");
             // Removing every permission from "locked" leaves its file unreachable, which produces
             // a partial item. After each case the mode is set back to 0755 before h goes out of
             // scope.
             if (::chmod((h / "Library/Caches/com.example.app/locked").c_str(), 0) != 0) throw std::runtime_error("chmod");
             testutil::make_dirs(h / ".cache");
             // The symlink is there to give an item blocked as Symlink, which the check below
             // requires, and the fifo adds an entry that is not a regular file.
             testutil::make_symlink("/tmp", h / ".cache/link");
             testutil::make_fifo(h / ".cache/fifo");
             testutil::make_dirs(h / ".Trash");
             testutil::write_file(h / ".Trash/old", std::string(10000, 'o'));
         }},
    };
    // The bundle id matches the directory name made above, so that cache item is blocked as a
    // running app.
    const FixedApps apps = FixedApps::bundle_ids({"com.example.running"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::TestHome h;
        c.build(h);
        const engine::Home home = h.open();
        const std::atomic<bool> never{false};
        const ScanReport scan = scan::scan(home, apps, never, {});
        expect_stream_bytes(scan);
        // The dry run is only built when the scan has something selectable. An empty home gives
        // nothing to plan.
        if (!scan.selectable_ids().empty()) expect_stream_bytes(stream_dry_run_of(home, scan, apps));
        // For this case, the test also proves the home really produced running-app, partial and
        // symlink items, so the comparisons above covered those branches. On failure, the
        // reference document is printed for inspection.
        if (std::string(c.name) == "blocked and partial items") {
            bool running = false, partial = false, symlink = false;
            for (const auto& it : scan.items) {
                running = running || it.state.is_blocked_by(BlockReason::Kind::RunningApp);
                partial = partial || it.partial;
                symlink = symlink || it.state.is_blocked_by(BlockReason::Kind::Symlink);
            }
            EXPECT_TRUE(running && partial && symlink) << stream_reference(scan);
        }
        ::chmod((h / "Library/Caches/com.example.app/locked").c_str(), 0755);
    }
}

// ---- what goes wrong --------------------------------------------------------

template <class Report>
void expect_nothing_handed_on(const std::vector<std::pair<const char*, Report>>& cases) {
    for (const auto& [name, r] : cases) {
        SCOPED_TRACE(name);
        // Pieces of one byte would expose even a single byte handed on before the error was found.
        const StreamDrained d = stream_drained(r, 1);
        ASSERT_FALSE(d.result);
        // The exact error text the writer reports for text that is not UTF-8.
        EXPECT_EQ(d.result.error().text, "UTF-8 이 아닌 글자가 들어 있습니다");
        EXPECT_TRUE(d.sizes.empty());
        // The whole-document writer must refuse the same reports.
        EXPECT_FALSE(stream_whole(r));
    }
}

// Text that is not UTF-8 in any text member stops the writing before the
// first piece: standard output would stay empty.
TEST(JsonStream, TextThatIsNotUtf8HandsOnNothing) {
    // A string that is not valid UTF-8.
    const std::string bad = "x\xc3";
    std::vector<std::pair<const char*, ScanReport>> scans;
    // Case 1 is "every kind of member", so each variant below differs from a valid report in one
    // text member only.
    const ScanReport base = stream_scan_cases()[1].second;
    {
        ScanReport r = base;
        r.home_display = bad;
        scans.emplace_back("home_display", r);
    }
    {
        ScanReport r = base;
        r.roots[0].display_path = bad;
        scans.emplace_back("a root's display_path", r);
    }
    {
        ScanReport r = base;
        // back() is the "other" item, blocked as OtherVolume.
        r.items.back().display_name = bad;
        scans.emplace_back("an item's display_name", r);
    }
    {
        ScanReport r = base;
        r.items.back().display_path = bad;
        scans.emplace_back("an item's display_path", r);
    }
    {
        ScanReport r = base;
        // Item 0 is the running-app item, so only its label carries the bad text.
        r.items[0].state = ItemState::blocked(BlockReason::running_app(bad));
        scans.emplace_back("a running application's label", r);
    }
    expect_nothing_handed_on(scans);

    std::vector<std::pair<const char*, CleanReport>> cleans;
    const CleanReport cbase = stream_clean_cases()[1].second;
    {
        CleanReport r = cbase;
        r.outcomes.back().display_path = bad;
        cleans.emplace_back("an outcome's display_path", r);
    }
    {
        CleanReport r = cbase;
        r.outcomes[1].status = ItemStatus::skipped(SkipReason::running_app(bad));
        cleans.emplace_back("a skip's label", r);
    }
    {
        CleanReport r = cbase;
        r.outcomes[0].errors.back().display_path = bad;
        cleans.emplace_back("a path error's display_path", r);
    }
    expect_nothing_handed_on(cleans);

    // A label that is not written does not count.
    ScanReport unwritten = base;
    // Item 2 is advice_only; its state writes no reason, so the bad label never reaches the output
    // and the drain must still succeed.
    unwritten.items[2].state.reason.label = bad;
    EXPECT_TRUE(stream_drained(unwritten, cli::JSON_CHUNK).result);
}

TEST(JsonStream, AFailedPieceStopsTheRest) {
    const ScanReport r = stream_scan_cases()[1].second;
    // With pieces of 16 bytes, the third piece (index 2) is refused.
    const StreamDrained d = stream_drained(r, 16, /*fail_at=*/2);
    // The writer itself has not failed: it returns a value, and that value is false.
    ASSERT_TRUE(d.result);
    EXPECT_FALSE(*d.result);
    // Exactly three pieces arrived, so nothing was handed on after the refused one.
    EXPECT_EQ(d.sizes.size(), 3u);
}

}  // namespace
