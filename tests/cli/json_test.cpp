// The JSON reports on hand-built records: the serialised form of every
// enumeration, nulls, escapes and the exact pretty layout, each compared
// with a document written out by hand.
#include <cerrno>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "cli/dry_run_cmd.hpp"
#include "cli/json.hpp"
#include "cli/scan_cmd.hpp"

namespace {

using namespace engine;
using cli::JsonValue;
using cli::to_json;
using RK = RootState::Kind;

// The default dump has no indentation or spaces, giving the one-line form the expected strings
// below are written in.
std::string compact(const JsonValue& v) { return v.dump(); }

// Plain variants print as snake_case strings. Variants that carry data print as a one-member
// object keyed by the variant's name, nested as deep as the payload goes.
TEST(JsonForms, EnumerationsAndTheirPayloads) {
    struct Case {
        JsonValue value;
        const char* expected;
    };
    const Case cases[] = {
        {to_json(CategoryId::UserCaches), R"("user_caches")"},
        {to_json(CategoryId::XcodeDeviceSupport), R"("xcode_device_support")"},
        {to_json(CategoryId::GuidePnpmStore), R"("guide_pnpm_store")"},
        {to_json(HomeKind::Live), R"("live")"},
        {to_json(HomeKind::Fixture), R"("fixture")"},
        {to_json(FdaStatus::Granted), R"("granted")"},
        {to_json(FdaStatus::Missing), R"("missing")"},
        {to_json(FdaStatus::Unknown), R"("unknown")"},
        {to_json(FileKind::File), R"("file")"},
        {to_json(FileKind::Dir), R"("dir")"},
        {to_json(FileKind::Symlink), R"("symlink")"},
        {to_json(FileKind::Other), R"("other")"},
        {to_json(RootState{RK::Ok, 0}), R"("ok")"},
        {to_json(RootState{RK::Missing, 0}), R"("missing")"},
        {to_json(RootState{RK::Denied, EACCES}), R"({"denied":{"errno":13}})"},
        {to_json(RootState{RK::SymlinkInPath, 0}), R"("symlink_in_path")"},
        {to_json(RootState{RK::NotDirectory, 0}), R"("not_directory")"},
        {to_json(RootState{RK::OtherVolume, 0}), R"("other_volume")"},
        {to_json(RootState{RK::OtherOwner, 0}), R"("other_owner")"},
        {to_json(RootState{RK::Error, EIO}), R"({"error":{"errno":5}})"},
        {to_json(RootState{RK::Error, -1}), R"({"error":{"errno":-1}})"},
        {to_json(BlockReason::running_app("com.example.running")), R"({"running_app":"com.example.running"})"},
        {to_json(BlockReason::of(BlockReason::Kind::GuardUnknown)), R"("guard_unknown")"},
        {to_json(BlockReason::of(BlockReason::Kind::Symlink)), R"("symlink")"},
        {to_json(BlockReason::of(BlockReason::Kind::NotRegular)), R"("not_regular")"},
        {to_json(BlockReason::of(BlockReason::Kind::OtherOwner)), R"("other_owner")"},
        {to_json(BlockReason::of(BlockReason::Kind::OtherVolume)), R"("other_volume")"},
        {to_json(BlockReason::of(BlockReason::Kind::Dataless)), R"("dataless")"},
        {to_json(BlockReason::of(BlockReason::Kind::Denied)), R"("denied")"},
        {to_json(ItemState::selectable()), R"("selectable")"},
        {to_json(ItemState::advice_only()), R"("advice_only")"},
        {to_json(ItemState::blocked(BlockReason::of(BlockReason::Kind::Denied))), R"({"blocked":"denied"})"},
        {to_json(ItemState::blocked(BlockReason::running_app("Safari"))), R"({"blocked":{"running_app":"Safari"}})"},
        {to_json(CategoryState::Scanned), R"("scanned")"},
        {to_json(CategoryState::Missing), R"("missing")"},
        {to_json(CategoryState::NeedsPermission), R"("needs_permission")"},
        {to_json(CategoryState::Partial), R"("partial")"},
        {to_json(CategoryState::NotScanned), R"("not_scanned")"},
        {to_json(ItemStatus::removed()), R"("removed")"},
        {to_json(ItemStatus::partially_removed()), R"("partially_removed")"},
        {to_json(ItemStatus::skipped(SkipReason::Kind::Gone)), R"({"skipped":"gone"})"},
        {to_json(ItemStatus::skipped(SkipReason::root_refused(RootState{RK::Denied, EACCES}))),
         R"({"skipped":{"root_refused":{"denied":{"errno":13}}}})"},
        {to_json(ItemStatus::skipped(SkipReason::root_refused(RootState{RK::OtherOwner, 0}))),
         R"({"skipped":{"root_refused":"other_owner"}})"},
        {to_json(ItemStatus::skipped(SkipReason::running_app("com.example.running"))),
         R"({"skipped":{"running_app":"com.example.running"}})"},
        {to_json(ItemStatus::failed(FailReason::of(FailReason::Kind::AccessDenied))), R"({"failed":"access_denied"})"},
        {to_json(ItemStatus::failed(FailReason::io(EIO))), R"({"failed":{"io":{"errno":5}}})"},
        {to_json(FailReason::of(FailReason::Kind::NotPermitted)), R"("not_permitted")"},
        {to_json(FailReason::of(FailReason::Kind::Busy)), R"("busy")"},
        {to_json(FailReason::of(FailReason::Kind::TooDeep)), R"("too_deep")"},
        {to_json(FailReason::io(0)), R"({"io":{"errno":0}})"},
        {to_json(std::optional<VolumeSpace>{}), "null"},
        {to_json(std::optional<VolumeSpace>{VolumeSpace{UINT64_MAX, 0}}),
         R"({"total_bytes":18446744073709551615,"available_bytes":0})"},
    };
    // Each value is compared in compact form, so only member order and spelling matter here, not
    // layout.
    for (const auto& c : cases) EXPECT_EQ(compact(c.value), c.expected);

    // Every skip reason without data, by its name and in variant order.
    using SK = SkipReason::Kind;
    const std::pair<SK, const char*> skips[] = {
        {SK::NotInCatalog, "not_in_catalog"}, {SK::DenyListed, "deny_listed"},
        {SK::HomeChanged, "home_changed"},    {SK::Gone, "gone"},
        {SK::IdentityChanged, "identity_changed"}, {SK::BecameSymlink, "became_symlink"},
        {SK::NotRegular, "not_regular"},      {SK::OtherOwner, "other_owner"},
        {SK::OtherVolume, "other_volume"},    {SK::Dataless, "dataless"},
        {SK::GuardUnknown, "guard_unknown"},  {SK::Cancelled, "cancelled"},
    };
    // SkipReason::of with a data-less kind must give a bare quoted name, never an object.
    for (const auto& [kind, name] : skips) {
        EXPECT_EQ(compact(to_json(SkipReason::of(kind))), "\"" + std::string(name) + "\"");
    }
}

// Every number differs from the others and from zero, so a member written from the wrong field
// shows in the expected document.
ScanItem blocked_item() {
    ScanItem it;
    it.id = ItemId{0};
    it.category = CategoryId::UserCaches;
    it.root_index = 0;
    it.display_name = "com.example.running";
    it.display_path = "~/Library/Caches/com.example.running";
    it.ident = FileIdent{2049, 77, FileKind::Dir};
    it.alloc_bytes = 8192;
    it.shared_bytes = 4096;
    it.logical_bytes = 100;
    it.entries = 3;
    // A negative modification time must print as a signed number, not as null.
    it.modified_unix = -1;
    it.state = ItemState::blocked(BlockReason::running_app("com.example.running"));
    it.default_selected = false;
    it.partial = true;
    it.unreadable = 1;
    it.locked_dirs = 2;
    it.stuck_entries = 4;
    it.stuck_alloc_bytes = 512;
    // The raw name is filled in so the test can check that it is never written.
    it.name = "RAW-NAME-NEVER-WRITTEN";
    return it;
}

// Fields left at their defaults must print as zeros and false in the expected document.
ScanItem unexaminable_item() {
    ScanItem it;
    it.id = ItemId{1};
    it.category = CategoryId::Trash;
    it.root_index = 0;
    // Texts the writer must escape; the engine's display names never hold
    // controls (they are replaced), but the writer does not rely on that.
    it.display_name = "q\"b\\t\tn\nu\x1b\x7f한";
    it.display_path = "~/.Trash/x";
    it.ident = FileIdent{0, 0, FileKind::Other};
    it.entries = 1;
    it.modified_unix = std::nullopt;
    it.state = ItemState::blocked(BlockReason::of(BlockReason::Kind::Denied));
    it.partial = true;
    it.name = "x";
    return it;
}

TEST(JsonDocuments, ScanReportLayout) {
    ScanReport r;
    r.id = 7;
    r.home_display = "/tmp/시험 홈";
    r.home_kind = HomeKind::Fixture;
    r.home_dev = 2049;
    r.home_ino = UINT64_MAX;
    r.fda = FdaStatus::Granted;
    r.volume = std::nullopt;
    r.roots = {
        RootResult{CategoryId::UserCaches, 0, "~/Library/Caches", RootState::ok()},
        RootResult{CategoryId::UserLogs, 1, "~/Library/Logs/DiagnosticReports", RootState{RK::Denied, EACCES}},
        RootResult{CategoryId::Trash, 0, "~/.Trash", RootState{RK::Error, -5}},
    };
    r.items = {blocked_item(), unexaminable_item()};
    r.elapsed_ms = 12;
    r.cancelled = true;
    r.stopped_in = CategoryId::UserLogs;

    // The output string already holds text, so the test checks that write_scan_json appends after
    // it and does not replace it.
    std::string out = "prefix:";
    // Writing into a caller's string adds no final newline; the expected text ends at the closing
    // brace.
    ASSERT_TRUE(cli::write_scan_json(r, out));
    const std::string expected = R"(prefix:{
  "id": 7,
  "home_display": "/tmp/시험 홈",
  "home_kind": "fixture",
  "home_dev": 2049,
  "home_ino": 18446744073709551615,
  "fda": "granted",
  "volume": null,
  "roots": [
    {
      "category": "user_caches",
      "root_index": 0,
      "display_path": "~/Library/Caches",
      "state": "ok"
    },
    {
      "category": "user_logs",
      "root_index": 1,
      "display_path": "~/Library/Logs/DiagnosticReports",
      "state": {
        "denied": {
          "errno": 13
        }
      }
    },
    {
      "category": "trash",
      "root_index": 0,
      "display_path": "~/.Trash",
      "state": {
        "error": {
          "errno": -5
        }
      }
    }
  ],
  "items": [
    {
      "id": 0,
      "category": "user_caches",
      "root_index": 0,
      "display_name": "com.example.running",
      "display_path": "~/Library/Caches/com.example.running",
      "ident": {
        "dev": 2049,
        "ino": 77,
        "kind": "dir"
      },
      "alloc_bytes": 8192,
      "shared_bytes": 4096,
      "logical_bytes": 100,
      "entries": 3,
      "modified_unix": -1,
      "state": {
        "blocked": {
          "running_app": "com.example.running"
        }
      },
      "default_selected": false,
      "partial": true,
      "unreadable": 1,
      "locked_dirs": 2,
      "stuck_entries": 4,
      "stuck_alloc_bytes": 512
    },
    {
      "id": 1,
      "category": "trash",
      "root_index": 0,
      "display_name": "q\"b\\t\tn\nu\u001b)"
                                 "\x7f"
                                 R"(한",
      "display_path": "~/.Trash/x",
      "ident": {
        "dev": 0,
        "ino": 0,
        "kind": "other"
      },
      "alloc_bytes": 0,
      "shared_bytes": 0,
      "logical_bytes": 0,
      "entries": 1,
      "modified_unix": null,
      "state": {
        "blocked": "denied"
      },
      "default_selected": false,
      "partial": true,
      "unreadable": 0,
      "locked_dirs": 0,
      "stuck_entries": 0,
      "stuck_alloc_bytes": 0
    }
  ],
  "elapsed_ms": 12,
  "cancelled": true,
  "stopped_in": "user_logs"
})";
    EXPECT_EQ(out, expected);
    // The item's raw name field must never appear anywhere in the document.
    EXPECT_EQ(out.find("RAW-NAME"), std::string::npos);

    // An empty report: empty arrays stay on their line; the volume object
    // has its two members. The command's output ends in one newline.
    ScanReport empty;
    // home_dev, home_ino and elapsed_ms are left at their defaults and print as 0, and the unset
    // stopped_in prints as null.
    empty.id = 1;
    empty.home_display = "/h";
    empty.home_kind = HomeKind::Live;
    empty.fda = FdaStatus::Unknown;
    empty.volume = VolumeSpace{1000, 10};
    // scan_json_output, unlike write_scan_json, ends its document with one newline.
    auto whole = cli::scan_json_output(empty);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, R"({
  "id": 1,
  "home_display": "/h",
  "home_kind": "live",
  "home_dev": 0,
  "home_ino": 0,
  "fda": "unknown",
  "volume": {
    "total_bytes": 1000,
    "available_bytes": 10
  },
  "roots": [],
  "items": [],
  "elapsed_ms": 0,
  "cancelled": false,
  "stopped_in": null
}
)");
}

// An outcome with errors and one without check that an empty errors array and zero counters are
// still written for every outcome.
TEST(JsonDocuments, CleanReportLayout) {
    CleanReport r;
    r.scan_id = 3;
    r.dry_run = true;
    r.cancelled = false;
    ItemOutcome a;
    a.item = ItemId{4};
    a.category = CategoryId::NpmCache;
    a.display_path = "~/.npm/_cacache";
    a.status = ItemStatus::partially_removed();
    a.removed_entries = 10;
    a.removed_alloc_bytes = 40960;
    a.remaining_entries = 2;
    // Each path error writes its display path, errno and operation name, in that order.
    a.errors = {PathError{"~/.npm/_cacache/x", EACCES, PathOp::Unlink}, PathError{"~/.npm/_cacache/d", 63, PathOp::Depth}};
    a.more_errors = 5;
    ItemOutcome b;
    b.item = ItemId{9};
    b.category = CategoryId::UserLogs;
    b.display_path = "~/Library/Logs/app";
    b.status = ItemStatus::skipped(SkipReason::root_refused(RootState{RK::Denied, EACCES}));
    r.outcomes = {a, b};
    r.removed_alloc_bytes = 40960;
    r.shared_unfreed_bytes = 1024;
    r.removed_entries = 10;
    r.counts = CleanCounts{0, 1, 1, 0};
    r.volume_before = VolumeSpace{5000, 100};
    // An unset volume_after prints as null, while volume_before keeps its two members.
    r.volume_after = std::nullopt;
    r.elapsed_ms = 0;

    auto whole = cli::clean_json_output(r);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, R"({
  "scan_id": 3,
  "dry_run": true,
  "cancelled": false,
  "outcomes": [
    {
      "item": 4,
      "category": "npm_cache",
      "display_path": "~/.npm/_cacache",
      "status": "partially_removed",
      "removed_entries": 10,
      "removed_alloc_bytes": 40960,
      "remaining_entries": 2,
      "errors": [
        {
          "display_path": "~/.npm/_cacache/x",
          "errno": 13,
          "op": "unlink"
        },
        {
          "display_path": "~/.npm/_cacache/d",
          "errno": 63,
          "op": "depth"
        }
      ],
      "more_errors": 5
    },
    {
      "item": 9,
      "category": "user_logs",
      "display_path": "~/Library/Logs/app",
      "status": {
        "skipped": {
          "root_refused": {
            "denied": {
              "errno": 13
            }
          }
        }
      },
      "removed_entries": 0,
      "removed_alloc_bytes": 0,
      "remaining_entries": 0,
      "errors": [],
      "more_errors": 0
    }
  ],
  "removed_alloc_bytes": 40960,
  "shared_unfreed_bytes": 1024,
  "removed_entries": 10,
  "counts": {
    "removed": 0,
    "partial": 1,
    "skipped": 1,
    "failed": 0
  },
  "volume_before": {
    "total_bytes": 5000,
    "available_bytes": 100
  },
  "volume_after": null,
  "elapsed_ms": 0
}
)");
}

TEST(JsonDocuments, TextThatIsNotUtf8IsAnErrorNotAnAbort) {
    ScanReport r;
    ScanItem it = blocked_item();
    // A byte that cannot occur in UTF-8 placed in one item's display name.
    it.display_name = "bad\xff";
    r.items = {it};
    std::string out = "kept";
    auto written = cli::write_scan_json(r, out);
    ASSERT_FALSE(written);
    // On failure, the caller's string is left exactly as it was, with nothing appended.
    EXPECT_EQ(out, "kept");
    EXPECT_FALSE(cli::scan_json_output(r));
    // json_error_message puts a fixed program prefix in front of the error's text and ends the
    // line with a newline.
    EXPECT_EQ(cli::json_error_message(written.error()),
              "vorlix: JSON 으로 바꾸지 못했습니다: " + written.error().text + "\n");
    EXPECT_FALSE(written.error().text.empty());

    CleanReport c;
    ItemOutcome o;
    // The same rule holds for a clean report: a path that is not UTF-8 makes the whole output
    // fail.
    o.display_path = "~/\xc3";
    c.outcomes = {o};
    EXPECT_FALSE(cli::clean_json_output(c));
}

}  // namespace
