// The JSON reports of one small test home, end to end through the built
// program: the whole document compared with one written out by hand, and
// the text reports of the same home checked to tell the same story. Values
// that only the file system knows (identities, times, allocations) are
// filled in from lstat; the volume's free space and the elapsed time, which
// change from run to run, are taken from the output and checked for sense.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/scan_cmd.hpp"
#include "engine/format.hpp"
#include "support/testutil.hpp"

namespace {

using testutil::TempDir;
using Json = nlohmann::ordered_json;

// The test home:
//   .Trash/old.txt                      trash, a file, off by default
//   .npm/_cacache/                      npm cache, cannot be read: blocked
//   Library/Caches/Example/             app caches, empty, not reverse-DNS: off
//   Library/Caches/com.apple.skip/      passed over (prefix)
//   Library/Caches/com.example.app/data app caches, on by default
//   Library/Caches/pnpm -> Example      the pnpm cache's root is a link
//   Library/Logs/tab<TAB>name           logs, on by default
//   go/pkg/mod/m.zip                    Go module cache: advice only
struct Home {
    // tmp holds the temporary directory. path is the home's fully resolved path, which the
    // placeholders and the program's output both use.
    TempDir tmp;
    std::string path;

    // Builds the layout described above: directories first, then files, the link and the
    // permission change. The empty string in the list creates the home itself.
    Home() {
        const std::string h = tmp / "home";
        for (const char* d : {"", "/.Trash", "/.npm/_cacache", "/Library/Caches/Example", "/Library/Caches/com.apple.skip",
                              "/Library/Caches/com.example.app", "/Library/Logs", "/go/pkg/mod"}) {
            testutil::make_dirs(h + d);
        }
        testutil::write_file(h + "/.vorlix-fixture", "vorlix fixture home v1\n");
        testutil::write_file(h + "/.Trash/old.txt", "trash");
        testutil::write_file(h + "/Library/Caches/com.example.app/data", std::string(5000, 'd'));
        testutil::write_file(h + "/Library/Logs/tab\tname", "log");
        testutil::write_file(h + "/go/pkg/mod/m.zip", std::string(70000, 'z'));
        // The relative target keeps the link inside Caches. The scan reports the pnpm cache root
        // as symlink_in_path.
        if (::symlink("Example", (h + "/Library/Caches/pnpm").c_str()) != 0) throw std::runtime_error("symlink");
        // Mode 0 makes the npm cache folder unreadable. This yields the blocked item with a denied
        // reason, partial reading, one unreadable entry and one locked directory.
        if (::chmod((h + "/.npm/_cacache").c_str(), 0) != 0) throw std::runtime_error("chmod");
        // realpath resolves any links in the temporary directory's path so that it matches the
        // path the program reports. Only the first line is kept, dropping the trailing newline.
        auto real = testutil::run({"/usr/bin/realpath", h});
        path = real.out.substr(0, real.out.find('\n'));
    }
    // Restores permissions so the unreadable folder can be listed and removed again when the
    // temporary tree is cleaned up.
    ~Home() { ::chmod((path + "/.npm/_cacache").c_str(), 0755); }
};

// lstat does not follow the pnpm link. Any failure throws, so a missing path stops the test
// instead of yielding zeros.
struct ::stat lstat_of(const std::string& p) {
    struct ::stat st {};
    if (::lstat(p.c_str(), &st) != 0) throw std::runtime_error("lstat " + p);
    return st;
}

// Replaces @HOME@, @DEV@, @INO:rel@, @MTIME:rel@ and @ALLOC:rel@ (rel
// relative to the home, empty for the home itself) with what lstat says.
std::string fill(std::string doc, const std::string& home) {
    // Copies the text between placeholders unchanged and splits each key at its first colon. For
    // example, "@INO:.Trash/old.txt@" gives what INO and the path home/.Trash/old.txt. "@DEV@" and
    // "@INO:@" both refer to the home itself. The document must contain no '@' other than
    // placeholder delimiters.
    std::string out;
    std::size_t pos = 0;
    while (true) {
        std::size_t at = doc.find('@', pos);
        if (at == std::string::npos) break;
        std::size_t end = doc.find('@', at + 1);
        out.append(doc, pos, at - pos);
        const std::string key = doc.substr(at + 1, end - at - 1);
        const std::size_t colon = key.find(':');
        const std::string what = key.substr(0, colon);
        const std::string rel = colon == std::string::npos ? "" : key.substr(colon + 1);
        const std::string p = rel.empty() ? home : home + "/" + rel;
        // The home path is inserted directly, without calling lstat.
        if (what == "HOME") {
            out += home;
        } else {
            const struct ::stat st = lstat_of(p);
            if (what == "DEV") out += std::to_string(static_cast<std::uint64_t>(st.st_dev));
            else if (what == "INO") out += std::to_string(static_cast<std::uint64_t>(st.st_ino));
            else if (what == "MTIME") out += std::to_string(static_cast<std::int64_t>(st.st_mtime));
            else if (what == "ALLOC") out += std::to_string(static_cast<std::uint64_t>(st.st_blocks) * 512);
            else throw std::runtime_error("unknown placeholder " + key);
        }
        // Resume just past the closing '@'.
        pos = end + 1;
    }
    // Append whatever follows the last placeholder.
    out.append(doc, pos);
    return out;
}

// Takes the number of `member` from the output (the first one after `after`)
// into the expected document, where it stands as @name@.
std::string take_number(const std::string& out, const std::string& member, const std::string& after,
                        std::uint64_t& value) {
    // Only the output from the first occurrence of after onward is searched. The first "member":
    // number there is taken, so searching after "\"volume\"" finds the total under volume and not
    // one elsewhere. Only plain non-negative integers match.
    std::smatch m;
    const std::size_t from = out.find(after);
    if (from == std::string::npos) throw std::runtime_error("no " + after);
    const std::string tail = out.substr(from);
    if (!std::regex_search(tail, m, std::regex("\"" + member + "\": ([0-9]+)"))) {
        throw std::runtime_error("no " + member);
    }
    value = std::stoull(m[1].str());
    return m[1].str();
}

// The volume's size in bytes, as statvfs gives it. The program's reported total must equal this.
std::uint64_t volume_total(const std::string& p) {
    struct ::statvfs v {};
    if (::statvfs(p.c_str(), &v) != 0) throw std::runtime_error("statvfs");
    return static_cast<std::uint64_t>(v.f_blocks) * v.f_frsize;
}

// Searching resumes after the inserted text, so a replacement that contains from is not replaced
// again.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) {
        s.replace(p, from.size(), to);
    }
    return s;
}

// The roots of every category in catalog order, as this home meets them.
const char* const ROOTS = R"(  "roots": [
    {
      "category": "user_caches",
      "root_index": 0,
      "display_path": "~/Library/Caches",
      "state": "ok"
    },
    {
      "category": "user_logs",
      "root_index": 0,
      "display_path": "~/Library/Logs",
      "state": "ok"
    },
    {
      "category": "user_logs",
      "root_index": 1,
      "display_path": "~/Library/Logs/DiagnosticReports",
      "state": "missing"
    },
    {
      "category": "xcode_derived_data",
      "root_index": 0,
      "display_path": "~/Library/Developer/Xcode/DerivedData",
      "state": "missing"
    },
    {
      "category": "xcode_device_support",
      "root_index": 0,
      "display_path": "~/Library/Developer/Xcode/iOS DeviceSupport",
      "state": "missing"
    },
    {
      "category": "xcode_device_support",
      "root_index": 1,
      "display_path": "~/Library/Developer/Xcode/watchOS DeviceSupport",
      "state": "missing"
    },
    {
      "category": "xcode_device_support",
      "root_index": 2,
      "display_path": "~/Library/Developer/Xcode/tvOS DeviceSupport",
      "state": "missing"
    },
    {
      "category": "xcode_sim_caches",
      "root_index": 0,
      "display_path": "~/Library/Developer/CoreSimulator/Caches",
      "state": "missing"
    },
    {
      "category": "npm_cache",
      "root_index": 0,
      "display_path": "~/.npm",
      "state": "ok"
    },
    {
      "category": "yarn_cache",
      "root_index": 0,
      "display_path": "~/Library/Caches",
      "state": "ok"
    },
    {
      "category": "pnpm_cache",
      "root_index": 0,
      "display_path": "~/Library/Caches/pnpm",
      "state": "symlink_in_path"
    },
    {
      "category": "homebrew_cache",
      "root_index": 0,
      "display_path": "~/Library/Caches",
      "state": "ok"
    },
    {
      "category": "pip_cache",
      "root_index": 0,
      "display_path": "~/Library/Caches",
      "state": "ok"
    },
    {
      "category": "go_build_cache",
      "root_index": 0,
      "display_path": "~/Library/Caches",
      "state": "ok"
    },
    {
      "category": "swiftpm_cache",
      "root_index": 0,
      "display_path": "~/Library/Caches",
      "state": "ok"
    },
    {
      "category": "cocoapods_cache",
      "root_index": 0,
      "display_path": "~/Library/Caches",
      "state": "ok"
    },
    {
      "category": "cargo_registry",
      "root_index": 0,
      "display_path": "~/.cargo/registry",
      "state": "missing"
    },
    {
      "category": "cargo_registry",
      "root_index": 1,
      "display_path": "~/.cargo/git",
      "state": "missing"
    },
    {
      "category": "dart_pub_cache",
      "root_index": 0,
      "display_path": "~/.pub-cache",
      "state": "missing"
    },
    {
      "category": "playwright_browsers",
      "root_index": 0,
      "display_path": "~/Library/Caches/ms-playwright",
      "state": "missing"
    },
    {
      "category": "xdg_cache",
      "root_index": 0,
      "display_path": "~/.cache",
      "state": "missing"
    },
    {
      "category": "chrome_cache",
      "root_index": 0,
      "display_path": "~/Library/Caches/Google/Chrome",
      "state": "missing"
    },
    {
      "category": "firefox_cache",
      "root_index": 0,
      "display_path": "~/Library/Caches/Firefox/Profiles",
      "state": "missing"
    },
    {
      "category": "trash",
      "root_index": 0,
      "display_path": "~/.Trash",
      "state": "ok"
    },
    {
      "category": "guide_sim_devices",
      "root_index": 0,
      "display_path": "~/Library/Developer/CoreSimulator",
      "state": "missing"
    },
    {
      "category": "guide_go_mod_cache",
      "root_index": 0,
      "display_path": "~/go/pkg",
      "state": "ok"
    },
    {
      "category": "guide_pnpm_store",
      "root_index": 0,
      "display_path": "~/Library/pnpm",
      "state": "missing"
    }
  ],
)";

// The items, ids in catalog order and, within a root, in byte order.
const char* const ITEMS = R"(  "items": [
    {
      "id": 0,
      "category": "user_caches",
      "root_index": 0,
      "display_name": "Example",
      "display_path": "~/Library/Caches/Example",
      "ident": {
        "dev": @DEV@,
        "ino": @INO:Library/Caches/Example@,
        "kind": "dir"
      },
      "alloc_bytes": 0,
      "shared_bytes": 0,
      "logical_bytes": 0,
      "entries": 1,
      "modified_unix": @MTIME:Library/Caches/Example@,
      "state": "selectable",
      "default_selected": false,
      "partial": false,
      "unreadable": 0,
      "locked_dirs": 0,
      "stuck_entries": 0,
      "stuck_alloc_bytes": 0
    },
    {
      "id": 1,
      "category": "user_caches",
      "root_index": 0,
      "display_name": "com.example.app",
      "display_path": "~/Library/Caches/com.example.app",
      "ident": {
        "dev": @DEV@,
        "ino": @INO:Library/Caches/com.example.app@,
        "kind": "dir"
      },
      "alloc_bytes": @ALLOC:Library/Caches/com.example.app/data@,
      "shared_bytes": 0,
      "logical_bytes": 5000,
      "entries": 2,
      "modified_unix": @MTIME:Library/Caches/com.example.app@,
      "state": "selectable",
      "default_selected": true,
      "partial": false,
      "unreadable": 0,
      "locked_dirs": 0,
      "stuck_entries": 0,
      "stuck_alloc_bytes": 0
    },
    {
      "id": 2,
      "category": "user_logs",
      "root_index": 0,
      "display_name": "tab?name",
      "display_path": "~/Library/Logs/tab?name",
      "ident": {
        "dev": @DEV@,
        "ino": @INO:Library/Logs/tab	name@,
        "kind": "file"
      },
      "alloc_bytes": @ALLOC:Library/Logs/tab	name@,
      "shared_bytes": 0,
      "logical_bytes": 3,
      "entries": 1,
      "modified_unix": @MTIME:Library/Logs/tab	name@,
      "state": "selectable",
      "default_selected": true,
      "partial": false,
      "unreadable": 0,
      "locked_dirs": 0,
      "stuck_entries": 0,
      "stuck_alloc_bytes": 0
    },
    {
      "id": 3,
      "category": "npm_cache",
      "root_index": 0,
      "display_name": "_cacache",
      "display_path": "~/.npm/_cacache",
      "ident": {
        "dev": @DEV@,
        "ino": @INO:.npm/_cacache@,
        "kind": "dir"
      },
      "alloc_bytes": 0,
      "shared_bytes": 0,
      "logical_bytes": 0,
      "entries": 1,
      "modified_unix": @MTIME:.npm/_cacache@,
      "state": {
        "blocked": "denied"
      },
      "default_selected": false,
      "partial": true,
      "unreadable": 1,
      "locked_dirs": 1,
      "stuck_entries": 0,
      "stuck_alloc_bytes": 0
    },
    {
      "id": 4,
      "category": "trash",
      "root_index": 0,
      "display_name": "old.txt",
      "display_path": "~/.Trash/old.txt",
      "ident": {
        "dev": @DEV@,
        "ino": @INO:.Trash/old.txt@,
        "kind": "file"
      },
      "alloc_bytes": @ALLOC:.Trash/old.txt@,
      "shared_bytes": 0,
      "logical_bytes": 5,
      "entries": 1,
      "modified_unix": @MTIME:.Trash/old.txt@,
      "state": "selectable",
      "default_selected": false,
      "partial": false,
      "unreadable": 0,
      "locked_dirs": 0,
      "stuck_entries": 0,
      "stuck_alloc_bytes": 0
    },
    {
      "id": 5,
      "category": "guide_go_mod_cache",
      "root_index": 0,
      "display_name": "mod",
      "display_path": "~/go/pkg/mod",
      "ident": {
        "dev": @DEV@,
        "ino": @INO:go/pkg/mod@,
        "kind": "dir"
      },
      "alloc_bytes": @ALLOC:go/pkg/mod/m.zip@,
      "shared_bytes": 0,
      "logical_bytes": 70000,
      "entries": 2,
      "modified_unix": @MTIME:go/pkg/mod@,
      "state": "advice_only",
      "default_selected": false,
      "partial": false,
      "unreadable": 0,
      "locked_dirs": 0,
      "stuck_entries": 0,
      "stuck_alloc_bytes": 0
    }
  ],
)";

// The built program scans the home. The three values that change between runs are read from its
// output and checked for sense: the total matches statvfs, available does not exceed total, and
// elapsed is under a minute. The whole output must then match the expected text exactly, including
// member order and two-space indentation.
TEST(JsonHome, ScanDocumentWhole) {
    Home h;
    auto r = testutil::run_vorlix({"--scan", "--json", "--home", h.path});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");

    std::uint64_t available = 0, elapsed = 0, total = 0;
    take_number(r.out, "total_bytes", "\"volume\"", total);
    take_number(r.out, "available_bytes", "\"volume\"", available);
    take_number(r.out, "elapsed_ms", "\"elapsed_ms\"", elapsed);
    EXPECT_EQ(total, volume_total(h.path));
    EXPECT_LE(available, total);
    EXPECT_LT(elapsed, 60'000u);

    // The expected document is assembled from its header, the roots and the items. The volatile
    // placeholders are replaced before fill, because fill throws on names it does not know.
    std::string expected = std::string(R"({
  "id": 1,
  "home_display": "@HOME@",
  "home_kind": "fixture",
  "home_dev": @DEV@,
  "home_ino": @INO:@,
  "fda": "granted",
  "volume": {
    "total_bytes": @TOTAL@,
    "available_bytes": @AVAILABLE@
  },
)") + ROOTS + ITEMS + R"(  "elapsed_ms": @ELAPSED@,
  "cancelled": false,
  "stopped_in": null
}
)";
    expected = replace_all(expected, "@TOTAL@", std::to_string(total));
    expected = replace_all(expected, "@AVAILABLE@", std::to_string(available));
    expected = replace_all(expected, "@ELAPSED@", std::to_string(elapsed));
    // fill supplies the home path and each device, inode, time and allocation value.
    EXPECT_EQ(r.out, fill(expected, h.path));
}

// Takes the two volumes and the elapsed time of a dry-run document from the
// output into the expected one and checks them for sense.
std::string fill_clean_volatiles(std::string expected, const std::string& out, const std::string& home) {
    // The total and the available bytes before the run are read from volume_before. The total must
    // again match statvfs.
    std::uint64_t total = 0, before = 0, after = 0, elapsed = 0;
    take_number(out, "total_bytes", "\"volume_before\"", total);
    take_number(out, "available_bytes", "\"volume_before\"", before);
    EXPECT_EQ(total, volume_total(home));
    expected = replace_all(expected, "@TOTAL@", std::to_string(total));
    expected = replace_all(expected, "@BEFORE@", std::to_string(before));
    // volume_after is only read when the expected document has a number there. For an empty plan
    // it is null, and take_number would throw on it.
    if (expected.find("@AFTER@") != std::string::npos) {
        take_number(out, "available_bytes", "\"volume_after\"", after);
        expected = replace_all(expected, "@AFTER@", std::to_string(after));
    }
    take_number(out, "elapsed_ms", "\"elapsed_ms\"", elapsed);
    EXPECT_LT(elapsed, 60'000u);
    return replace_all(expected, "@ELAPSED@", std::to_string(elapsed));
}

// Item 3 (blocked) and item 5 (advice only) are absent from the outcomes, so the item numbers skip
// 3. The removed entries add up to 1 + 2 + 1 + 1 = 5.
TEST(JsonHome, DryRunDocumentWhole) {
    Home h;
    // Every selectable item: the empty cache folder, the app's cache, the log
    // and the trashed file. The blocked and the advice-only items are not
    // selectable, so nothing is predicted to stay.
    auto r = testutil::run_vorlix({"--dry-run", "--select", "all", "--json", "--home", h.path});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string expected = R"({
  "scan_id": 1,
  "dry_run": true,
  "cancelled": false,
  "outcomes": [
    {
      "item": 0,
      "category": "user_caches",
      "display_path": "~/Library/Caches/Example",
      "status": "removed",
      "removed_entries": 1,
      "removed_alloc_bytes": 0,
      "remaining_entries": 0,
      "errors": [],
      "more_errors": 0
    },
    {
      "item": 1,
      "category": "user_caches",
      "display_path": "~/Library/Caches/com.example.app",
      "status": "removed",
      "removed_entries": 2,
      "removed_alloc_bytes": @ALLOC:Library/Caches/com.example.app/data@,
      "remaining_entries": 0,
      "errors": [],
      "more_errors": 0
    },
    {
      "item": 2,
      "category": "user_logs",
      "display_path": "~/Library/Logs/tab?name",
      "status": "removed",
      "removed_entries": 1,
      "removed_alloc_bytes": @ALLOC:Library/Logs/tab	name@,
      "remaining_entries": 0,
      "errors": [],
      "more_errors": 0
    },
    {
      "item": 4,
      "category": "trash",
      "display_path": "~/.Trash/old.txt",
      "status": "removed",
      "removed_entries": 1,
      "removed_alloc_bytes": @ALLOC:.Trash/old.txt@,
      "remaining_entries": 0,
      "errors": [],
      "more_errors": 0
    }
  ],
  "removed_alloc_bytes": @SUM@,
  "shared_unfreed_bytes": 0,
  "removed_entries": 5,
  "counts": {
    "removed": 4,
    "partial": 0,
    "skipped": 0,
    "failed": 0
  },
  "volume_before": {
    "total_bytes": @TOTAL@,
    "available_bytes": @BEFORE@
  },
  "volume_after": {
    "total_bytes": @TOTAL@,
    "available_bytes": @AFTER@
  },
  "elapsed_ms": @ELAPSED@
}
)";
    // The expected total is the sum of the three files' allocations. This matches the document,
    // where the empty Example folder contributes 0 bytes.
    const std::uint64_t sum = static_cast<std::uint64_t>(lstat_of(h.path + "/Library/Caches/com.example.app/data").st_blocks +
                                                         lstat_of(h.path + "/Library/Logs/tab\tname").st_blocks +
                                                         lstat_of(h.path + "/.Trash/old.txt").st_blocks) *
                              512;
    // Volatile values go in first, then @SUM@, and fill runs last, since fill rejects any
    // placeholder it does not know.
    EXPECT_EQ(r.out, fill(replace_all(fill_clean_volatiles(expected, r.out, h.path), "@SUM@", std::to_string(sum)),
                          h.path));
    // Nothing was touched.
    EXPECT_EQ(lstat_of(h.path + "/.Trash/old.txt").st_size, 5);
}

// With both default items removed by hand, the default selection plans nothing. The document has
// no outcomes and a null volume_after. The elapsed time must be exactly 0.
TEST(JsonHome, DryRunOfAnEmptyPlan) {
    Home h;
    // Nothing is on by default once the two default items are gone.
    ::unlink((h.path + "/Library/Logs/tab\tname").c_str());
    ::unlink((h.path + "/Library/Caches/com.example.app/data").c_str());
    ::rmdir((h.path + "/Library/Caches/com.example.app").c_str());
    auto r = testutil::run_vorlix({"--dry-run", "--json", "--home", h.path});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string expected = R"({
  "scan_id": 1,
  "dry_run": true,
  "cancelled": false,
  "outcomes": [],
  "removed_alloc_bytes": 0,
  "shared_unfreed_bytes": 0,
  "removed_entries": 0,
  "counts": {
    "removed": 0,
    "partial": 0,
    "skipped": 0,
    "failed": 0
  },
  "volume_before": {
    "total_bytes": @TOTAL@,
    "available_bytes": @BEFORE@
  },
  "volume_after": null,
  "elapsed_ms": @ELAPSED@
}
)";
    EXPECT_EQ(r.out, fill_clean_volatiles(expected, r.out, h.path));
    // An empty plan reports exactly zero elapsed milliseconds.
    EXPECT_NE(r.out.find("\"elapsed_ms\": 0\n"), std::string::npos);
}

// With standard output closed, both JSON commands must exit with status 2. Neither may be ended by
// a signal or write anything to standard error.
TEST(JsonHome, AFailedWriteEndsWithStatus2AndNoMessage) {
    Home h;
    testutil::RunOptions closed;
    closed.close_stdout = true;
    for (auto args : {std::vector<std::string>{"--scan", "--json"}, std::vector<std::string>{"--dry-run", "--json"}}) {
        // Each argument list gets the same home appended.
        args.insert(args.end(), {"--home", h.path});
        auto r = testutil::run_vorlix(args, closed);
        EXPECT_EQ(r.exit_code, 2) << args[0];
        EXPECT_EQ(r.signal, 0) << args[0];
        EXPECT_EQ(r.err, "") << args[0];
    }
}

// The compact form the text reports give a serialised code.
std::string code_text(const Json& v) {
    // A string code is returned as it is. For a one-member object, a numeric value gives
    // name=number and anything else gives name(inner), applied recursively. For example, {"io":
    // {"errno": 5}} gives io(errno=5). Any other value is returned as its JSON text.
    if (v.is_string()) return v.get<std::string>();
    if (v.is_object() && v.size() == 1) {
        const auto& [name, inner] = *v.items().begin();
        if (inner.is_number()) return name + "=" + inner.dump();
        return name + "(" + code_text(inner) + ")";
    }
    return v.dump();
}

std::string pad9(const std::string& s) {
    // Korean-free size texts: bytes and characters agree.
    return s.size() >= 9 ? s : std::string(9 - s.size(), ' ') + s;
}

// One item's line of the text report, made from its JSON object.
std::string item_line(const Json& item) {
    // The later checks override the earlier ones. A blocked state (an object) gives [-], advice
    // only gives [i], a selectable item that is on by default gives [x], and anything else gives [
    // ]. For the npm item this yields "[-]", its size, "— denied", the partial-read note and,
    // since locked_dirs is 1, the may-be-partial note.
    const Json& state = item["state"];
    std::string marker = "[ ]";
    if (state == "selectable" && item["default_selected"] == true) marker = "[x]";
    if (state == "advice_only") marker = "[i]";
    if (state.is_object()) marker = "[-]";
    std::string line = "  " + marker + " " + pad9(engine::format::bytes(item["alloc_bytes"].get<std::uint64_t>())) +
                       "  " + item["display_path"].get<std::string>();
    if (state.is_object()) line += "  — " + code_text(state["blocked"]);
    if (item["shared_bytes"].get<std::uint64_t>() > 0) {
        line += "  (지워도 남는 공유 " + engine::format::bytes(item["shared_bytes"].get<std::uint64_t>()) + ")";
    }
    if (item["partial"] == true) line += "  (일부만 읽음)";
    // The size-bearing form of the may-be-partial note takes precedence. The plain form appears
    // only when there are locked directories or stuck entries but no stuck bytes.
    if (item["stuck_alloc_bytes"].get<std::uint64_t>() > 0) {
        line += "  (일부만 지워질 수 있음, 남을 크기 " +
                engine::format::bytes(item["stuck_alloc_bytes"].get<std::uint64_t>()) + ")";
    } else if (item["locked_dirs"].get<std::uint64_t>() > 0 || item["stuck_entries"].get<std::uint64_t>() > 0) {
        line += "  (일부만 지워질 수 있음)";
    }
    return line + "\n";
}

// Every item's line, rebuilt from the JSON document, must appear in the text report. A root gets a
// line exactly when its state is neither ok nor missing. In this home that is only the pnpm root
// with symlink_in_path.
TEST(JsonHome, TextAndJsonScanReportsAgree) {
    Home h;
    auto json_run = testutil::run_vorlix({"--scan", "--json", "--home", h.path});
    auto text_run = testutil::run_vorlix({"--scan", "--home", h.path});
    ASSERT_EQ(json_run.exit_code, 0) << json_run.err;
    ASSERT_EQ(text_run.exit_code, 0) << text_run.err;
    const Json doc = Json::parse(json_run.out);

    // The text header must end with the same home display text as the JSON document.
    EXPECT_NE(text_run.out.find(": " + doc["home_display"].get<std::string>() + "\n"), std::string::npos);
    EXPECT_NE(text_run.out.find("전체 디스크 접근: " + code_text(doc["fda"]) + "\n"), std::string::npos);
    ASSERT_EQ(doc["items"].size(), 6u);
    for (const Json& item : doc["items"]) {
        const std::string line = item_line(item);
        EXPECT_NE(text_run.out.find(line), std::string::npos) << "missing line: " << line << "in:\n" << text_run.out;
    }
    for (const Json& root : doc["roots"]) {
        const std::string state = code_text(root["state"]);
        const std::string line = "  루트 " + root["display_path"].get<std::string>() + ": " + state + "\n";
        const bool problem = state != "ok" && state != "missing";
        // Presence is compared both ways, so an extra line for an ok or missing root fails the
        // test just as a missing problem line does.
        EXPECT_EQ(text_run.out.find(line) != std::string::npos, problem) << line;
    }
}

// Each outcome's line in the text report is rebuilt from its JSON object: size, path and compact
// status. The totals line must carry the same predicted bytes and entry count as the document.
TEST(JsonHome, TextAndJsonDryRunReportsAgree) {
    Home h;
    auto json_run = testutil::run_vorlix({"--dry-run", "--select", "all", "--json", "--home", h.path});
    auto text_run = testutil::run_vorlix({"--dry-run", "--select", "all", "--home", h.path});
    ASSERT_EQ(json_run.exit_code, 0) << json_run.err;
    ASSERT_EQ(text_run.exit_code, 0) << text_run.err;
    const Json doc = Json::parse(json_run.out);
    ASSERT_EQ(doc["outcomes"].size(), 4u);
    for (const Json& o : doc["outcomes"]) {
        const std::string line = "  " + pad9(engine::format::bytes(o["removed_alloc_bytes"].get<std::uint64_t>())) +
                                 "  " + o["display_path"].get<std::string>() + "  — " + code_text(o["status"]) + "\n";
        EXPECT_NE(text_run.out.find(line), std::string::npos) << "missing line: " << line << "in:\n" << text_run.out;
    }
    const std::string totals = "예상 확보 " + engine::format::bytes(doc["removed_alloc_bytes"].get<std::uint64_t>()) +
                               " (파일·폴더 " + doc["removed_entries"].dump() + "개)";
    EXPECT_NE(text_run.out.find(totals), std::string::npos) << totals;
    // All four selectable items are predicted removed, with none partial, skipped or failed.
    EXPECT_NE(text_run.out.find("예상 결과: 지워짐 4, 일부 0, 건너뜀 0, 실패 0\n"), std::string::npos);
}

}  // namespace
