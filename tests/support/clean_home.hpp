// A marked test home for the deleter and dry-run tests, hand-made plan
// entries, and readable test output for the clean records.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/authority.hpp"
#include "engine/clean_records.hpp"
#include "engine/home.hpp"
#include "engine/plan.hpp"
#include "engine/running_apps.hpp"
#include "support/testutil.hpp"

namespace engine {

inline void PrintTo(const PathError& e, std::ostream* os) {
    *os << "{" << path_op_name(e.op) << " \"" << e.display_path << "\" errno " << e.err << "}";
}

inline void PrintTo(const ItemStatus& s, std::ostream* os) {
    *os << item_status_name(s.kind);
    if (s.kind == ItemStatus::Kind::Skipped) {
        *os << "(" << skip_reason_name(s.skip.kind);
        if (s.skip.kind == SkipReason::Kind::RunningApp) *os << " " << s.skip.label;
        if (s.skip.kind == SkipReason::Kind::RootRefused) *os << " " << static_cast<int>(s.skip.root.kind);
        *os << ")";
    } else if (s.kind == ItemStatus::Kind::Failed) {
        *os << "(" << fail_reason_name(s.fail.kind) << " " << s.fail.err << ")";
    }
}

// The one way around Authority::resolve, for tests that prove a clean
// refuses an authority that resolve would never grant.
struct AuthorityForge {
    static Authority make(std::uint64_t home_dev, std::uint64_t home_ino, Origin origin, CleanMode mode) {
        return Authority(home_dev, home_ino, origin, mode);
    }
};

}  // namespace engine

namespace testutil {

inline constexpr const char* FIXTURE_MARKER = "vorlix fixture home v1\n";

// A running-applications source with no application running.
class NoApps final : public engine::RunningApps {
public:
    engine::AppsSnapshot snapshot() const override { return engine::AppsSnapshot::of({}); }
};

// Writes a file, making its parent directories first.
inline void put(const std::string& path, const std::string& content) {
    make_dirs(path.substr(0, path.rfind('/')));
    write_file(path, content);
}

// A status as the tests print it.
inline std::string status_text(const engine::ItemStatus& s) {
    std::ostringstream os;
    engine::PrintTo(s, &os);
    return os.str();
}

// A temporary directory holding the test-home marker, opened as a Home on
// demand.
class CleanHome {
public:
    explicit CleanHome(const std::string& prefix = "vorlix-clean-") : dir_(prefix) {
        write_file(dir_ / ".vorlix-fixture", FIXTURE_MARKER);
    }

    const std::string& path() const { return dir_.path(); }
    std::string operator/(const std::string& rel) const { return dir_ / rel; }

    const engine::Home& home() {
        if (!home_) {
            auto h = engine::Home::fixture(dir_.path());
            if (!h) throw std::runtime_error("cannot open the test home");
            home_.emplace(std::move(*h));
        }
        return *home_;
    }

private:
    TempDir dir_;
    std::optional<engine::Home> home_;
};

// The plan entry for the existing entry `name` below root `root_index` of a
// category, with the identity it has now.
inline engine::PlanEntry plan_entry(const std::string& home_path, engine::CategoryId category,
                                    std::uint8_t root_index, const std::string& name, std::uint32_t id) {
    const auto& row = engine::catalog::spec(category);
    const std::string rel = std::string(row.roots[root_index].rel) + "/" + name;
    engine::PlanEntry e;
    e.name = name;
    e.display_path = "~/" + rel;
    struct stat st {};
    if (::lstat((home_path + "/" + rel).c_str(), &st) == 0) {
        e.ident.dev = static_cast<std::uint64_t>(st.st_dev);
        e.ident.ino = st.st_ino;
        e.ident.kind = S_ISDIR(st.st_mode)   ? engine::FileKind::Dir
                       : S_ISREG(st.st_mode) ? engine::FileKind::File
                       : S_ISLNK(st.st_mode) ? engine::FileKind::Symlink
                                             : engine::FileKind::Other;
    }
    e.item = engine::ItemId{id};
    e.default_selected = true;
    e.category = category;
    e.root_index = root_index;
    return e;
}

inline engine::PlanEntry plan_entry(CleanHome& home, engine::CategoryId category, std::uint8_t root_index,
                                    const std::string& name, std::uint32_t id) {
    return plan_entry(home.path(), category, root_index, name, id);
}

// A plan of the entries under the home, with scan id 7.
inline engine::CleanPlan plan_of(const engine::Home& home, std::vector<engine::PlanEntry> entries) {
    engine::CleanPlan plan;
    plan.entries = std::move(entries);
    plan.scan_id = 7;
    plan.home_dev = home.dev();
    plan.home_ino = home.ino();
    return plan;
}
inline engine::CleanPlan plan_of(CleanHome& home, std::vector<engine::PlanEntry> entries) {
    return plan_of(home.home(), std::move(entries));
}

// The self test's authority on a test home for a mode: a dry run asked
// for, one forced by the variable, or a deletion.
inline engine::Authority authority_for(const engine::Home& home, engine::CleanMode mode) {
    using engine::CleanMode;
    const auto a = engine::Authority::resolve(
        home, engine::Origin::SelfTest, mode == CleanMode::DryRun,
        mode == CleanMode::ForcedDryRun ? std::optional<std::string_view>("1") : std::nullopt);
    if (!a || a->mode() != mode) throw std::runtime_error("no such authority on this home");
    return *a;
}
inline engine::Authority authority_for(CleanHome& home, engine::CleanMode mode) {
    return authority_for(home.home(), mode);
}

}  // namespace testutil
