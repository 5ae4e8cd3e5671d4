// The engine-backed backend: its authority rule, what it owns, and its
// operations on a real test home, also from several threads at once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/home.hpp"
#include "ports/backend.hpp"
#include "support/sandbox.hpp"
#include "support/testutil.hpp"

namespace {

using engine::AuthorityError;
using engine::CleanMode;
using engine::HomeKind;
using engine::Origin;
using ports::EngineBackend;
using testutil::TempDir;

// The text TestHome writes into each test home's marker file.
const std::string MARKER = "vorlix fixture home v1\n";

// A source that notes when it is released.
class NotingApps final : public engine::RunningApps {
public:
    // The flag must outlive this object. The destructor writes through it, so a test can tell when
    // the backend released its source.
    explicit NotingApps(bool* released) : released_(released) {}
    ~NotingApps() override { *released_ = true; }
    // Always an empty snapshot; only when the object is released matters.
    engine::AppsSnapshot snapshot() const override { return engine::AppsSnapshot::of({}); }

private:
    bool* released_;
};

// A source listing no running apps, for tests where running apps play no part.
std::unique_ptr<engine::RunningApps> no_apps() {
    return std::make_unique<engine::FixedApps>(std::vector<engine::RunningApp>{});
}

// A marked test home in a temporary directory.
struct TestHome {
    // Declared first because members are initialised in order and path is built from dir.
    TempDir dir;
    std::string path = dir / "home";

    // Creates the home directory and its marker file before any open.
    TestHome() {
        testutil::make_dirs(path);
        testutil::write_file(path + "/.vorlix-fixture", MARKER);
    }
    // Opens the directory as a fixture home. A failure throws, so a test cannot go on without a
    // home.
    engine::Home open() const {
        auto h = engine::Home::fixture(path);
        if (!h) throw std::runtime_error("cannot open the test home");
        return std::move(*h);
    }
    // The same directory opened as if it were the user's own home.
    engine::Home open_as_live() const {
        // Builds a Live home by hand from an open directory descriptor. Device and inode come from
        // fstat, the mount id from stat_fd (0 when that fails), and the owner is the effective
        // uid. The descriptor passes to the Home, and OwnsTheHomeAndTheSourceInBothOutcomes checks
        // that it is closed.
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) throw std::runtime_error("cannot open " + path);
        struct stat st {};
        ::fstat(fd, &st);
        auto by_fd = engine::sys::stat_fd(fd);
        return engine::Home(path, st.st_dev, st.st_ino, by_fd ? by_fd->mnt_id : 0, fd, ::geteuid(), HomeKind::Live);
    }
};

// A descriptor counts as open unless fcntl fails with EBADF; any other error is treated as open.
bool fd_is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// One case per origin, home kind and dry-run value; an absent mode means create must refuse with
// the given error. App deletes unless the value reads as true, such as "1" or "yes"; "", "0", "
// Off " and "false" all delete. Cli is always refused, even when asking for a dry run. SelfTest
// needs a fixture home.
TEST(EngineBackend, AuthorityTable) {
    struct Case {
        Origin origin;
        HomeKind home;
        std::optional<std::string_view> env;
        std::optional<CleanMode> mode;  // absent: refused
        std::optional<AuthorityError> error;
    };
    const auto F = HomeKind::Fixture;
    const auto L = HomeKind::Live;
    const std::vector<Case> cases = {
        {Origin::App, L, std::nullopt, CleanMode::Delete, {}},
        {Origin::App, L, "", CleanMode::Delete, {}},
        {Origin::App, L, "0", CleanMode::Delete, {}},
        {Origin::App, L, " Off ", CleanMode::Delete, {}},
        {Origin::App, L, "1", CleanMode::ForcedDryRun, {}},
        {Origin::App, F, "yes", CleanMode::ForcedDryRun, {}},
        {Origin::App, F, "\xff", CleanMode::ForcedDryRun, {}},
        {Origin::App, F, std::nullopt, CleanMode::Delete, {}},
        {Origin::Cli, F, std::nullopt, {}, AuthorityError::CliDeleteNotAllowed},
        {Origin::Cli, F, "1", {}, AuthorityError::CliDeleteNotAllowed},
        {Origin::Cli, L, "1", {}, AuthorityError::CliDeleteNotAllowed},
        {Origin::SelfTest, L, std::nullopt, {}, AuthorityError::SelfTestRequiresFixture},
        {Origin::SelfTest, L, "1", {}, AuthorityError::SelfTestRequiresFixture},
        {Origin::SelfTest, F, "1", CleanMode::ForcedDryRun, {}},
        {Origin::SelfTest, F, "false", CleanMode::Delete, {}},
    };
    TestHome th;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(engine::origin_name(c.origin)) + (c.home == L ? " live " : " test ") +
                     (c.env ? "\"" + std::string(*c.env) + "\"" : "unset"));
        auto home = c.home == L ? th.open_as_live() : th.open();
        // Device and inode are read before the home is moved into create, so the authority can be
        // compared with them afterwards.
        const auto dev = home.dev();
        const auto ino = home.ino();
        // The value is passed explicitly here. ReadsTheEnvironmentOnEveryCall covers the
        // three-argument form without it.
        auto b = EngineBackend::create(std::move(home), no_apps(), c.origin, c.env);
        if (!c.mode) {
            ASSERT_FALSE(b);
            EXPECT_EQ(b.error(), *c.error);
            continue;
        }
        ASSERT_TRUE(b);
        EXPECT_EQ(b->authority().mode(), *c.mode);
        EXPECT_EQ(b->authority().origin(), c.origin);
        EXPECT_EQ(b->authority().home_dev(), dev);
        EXPECT_EQ(b->authority().home_ino(), ino);
        const ports::Backend& backend = *b;
        EXPECT_EQ(backend.origin(), c.origin);
        EXPECT_EQ(backend.home_kind(), c.home);
        // Dry run exactly when the mode is anything other than Delete.
        EXPECT_EQ(backend.is_dry_run(), *c.mode != CleanMode::Delete);
    }
}

TEST(EngineBackend, ReadsTheEnvironmentOnEveryCall) {
    TestHome th;
    // In a child process, so that this process's environment stays as it is.
    const int rc = testutil::as_test_account([&] {
        int fails = 0;
        const auto mode = [&]() -> std::optional<CleanMode> {
            // A new backend for each check, so each sees the variable as it stands at that create
            // call.
            auto b = EngineBackend::create(th.open(), no_apps(), Origin::App);
            if (!b) return std::nullopt;
            return b->authority().mode();
        };
        ::unsetenv("VORLIX_DRY_RUN");
        // Each bool adds 0 or 1 to fails.
        fails += mode() != CleanMode::Delete;
        ::setenv("VORLIX_DRY_RUN", "1", 1);
        fails += mode() != CleanMode::ForcedDryRun;
        ::setenv("VORLIX_DRY_RUN", "no", 1);
        fails += mode() != CleanMode::Delete;
        ::setenv("VORLIX_DRY_RUN", "true", 1);
        fails += mode() != CleanMode::ForcedDryRun;
        // A command-line origin stays refused whatever the variable says.
        fails += EngineBackend::create(th.open(), no_apps(), Origin::Cli).has_value();
        return fails;
    });
    EXPECT_EQ(rc, 0);
}

// Both a refused and an accepted create take over the home and the app source. In every case the
// descriptor count returns to the baseline once the refusal, or the last owner of the backend, is
// gone.
TEST(EngineBackend, OwnsTheHomeAndTheSourceInBothOutcomes) {
    TestHome th;
    const int before = testutil::open_fd_count();
    {
        bool released = false;
        auto home = th.open_as_live();
        // Keeps the descriptor number to check, after the move, that the refusal closed it.
        const int fd = home.fd();
        auto b = EngineBackend::create(std::move(home), std::make_unique<NotingApps>(&released), Origin::SelfTest,
                                       std::nullopt);
        ASSERT_FALSE(b);
        EXPECT_TRUE(released) << "the source is released before the refusal returns";
        EXPECT_FALSE(fd_is_open(fd)) << "the home's descriptor is closed";
        EXPECT_EQ(testutil::open_fd_count(), before);
    }
    {
        bool released = false;
        // A fixture home refused for the command-line origin; the release is checked through the
        // count alone.
        auto b = EngineBackend::create(th.open(), std::make_unique<NotingApps>(&released), Origin::Cli, "1");
        ASSERT_FALSE(b);
        EXPECT_TRUE(released);
        EXPECT_EQ(testutil::open_fd_count(), before);
    }
    {
        bool released = false;
        int fd = -1;
        {
            auto b = EngineBackend::create(th.open(), std::make_unique<NotingApps>(&released), Origin::App,
                                           std::nullopt);
            ASSERT_TRUE(b);
            fd = b->home().fd();
            // Moving into a shared_ptr must keep the descriptor open and the source alive. Both go
            // only when the last owner leaves scope.
            auto shared = std::make_shared<EngineBackend>(std::move(*b));
            EXPECT_TRUE(fd_is_open(fd));
            EXPECT_FALSE(released);
            // Exactly one descriptor above the baseline: the home's.
            EXPECT_EQ(testutil::open_fd_count(), before + 1);
        }
        EXPECT_TRUE(released);
        EXPECT_FALSE(fd_is_open(fd));
        EXPECT_EQ(testutil::open_fd_count(), before);
    }
}

// The access status follows whether ~/.Trash exists in the home: Unknown without it, Granted once
// it is created.
TEST(EngineBackend, ProbeReportsAccessAndVolume) {
    TestHome th;
    auto b = EngineBackend::create(th.open(), no_apps(), Origin::App, std::nullopt);
    ASSERT_TRUE(b);
    auto p = b->probe();
    EXPECT_EQ(p.fda, engine::FdaStatus::Unknown) << "no ~/.Trash";
    ASSERT_TRUE(p.volume);
    EXPECT_GT(p.volume->total_bytes, 0u);
    EXPECT_LE(p.volume->available_bytes, p.volume->total_bytes);

    testutil::make_dirs(th.path + "/.Trash");
    EXPECT_EQ(b->probe().fda, engine::FdaStatus::Granted);

    // A home whose descriptor is gone: the access state is still reported,
    // the volume is absent.
    engine::Home broken(th.path, 1, 2, 0, -1, ::geteuid(), HomeKind::Fixture);
    auto nb = EngineBackend::create(std::move(broken), no_apps(), Origin::App, std::nullopt);
    ASSERT_TRUE(nb);
    const auto np = nb->probe();
    EXPECT_EQ(np.fda, engine::FdaStatus::Unknown);
    EXPECT_FALSE(np.volume);
}

// The dry run goes first and the delete second, on the same home. In the other order the delete
// would remove _cacache, and the dry run would find nothing to select.
TEST(EngineBackend, ScanAndCleanThroughTheEngine) {
    TestHome th;
    testutil::make_dirs(th.path + "/.npm/_cacache/index");
    testutil::write_file(th.path + "/.npm/_cacache/index/a", std::string(10000, 'x'));
    testutil::write_file(th.path + "/.npm/_logs", "log");

    struct Run {
        std::optional<std::string_view> env;
        bool removed;
    };
    for (const Run run : {Run{"1", false}, Run{std::nullopt, true}}) {
        SCOPED_TRACE(run.removed ? "delete" : "forced dry run");
        auto b = EngineBackend::create(th.open(), no_apps(), Origin::App, run.env);
        ASSERT_TRUE(b);
        const std::atomic<bool> cancel{false};
        int started = 0;
        int done = 0;
        const auto report = b->scan(cancel, [&](engine::ScanEvent e) {
            started += e.kind == engine::ScanEvent::Kind::CategoryStarted;
            done += e.kind == engine::ScanEvent::Kind::CategoryDone;
        });
        // Each of the 23 categories starts and finishes once, whether or not it finds anything.
        EXPECT_EQ(started, 23);
        EXPECT_EQ(done, 23);
        EXPECT_FALSE(report.cancelled);
        EXPECT_EQ(report.home_kind, HomeKind::Fixture);
        engine::ItemIdSet selection;
        for (const auto& item : report.items) {
            // Exactly one item is selected, the npm cache's _cacache. _logs stays outside the
            // plan.
            if (item.category == engine::CategoryId::NpmCache && item.name == "_cacache") selection.insert(item.id);
        }
        ASSERT_EQ(selection.size(), 1u);
        auto plan = engine::CleanPlan::build(report, selection);
        ASSERT_TRUE(plan);

        std::vector<std::uint16_t> tags;
        const auto clean = b->clean(*plan, cancel, [&](engine::CleanEvent e) { tags.push_back(e.tag()); });
        EXPECT_EQ(clean.dry_run, !run.removed);
        ASSERT_EQ(clean.outcomes.size(), 1u);
        // Removed is reported in both runs; only the lstat below tells a dry run from a deletion.
        EXPECT_EQ(clean.outcomes[0].status.kind, engine::ItemStatus::Kind::Removed);
        ASSERT_FALSE(tags.empty());
        EXPECT_EQ(tags.front(), 0);
        EXPECT_EQ(tags.back(), 4);
        struct stat st {};
        EXPECT_EQ(::lstat((th.path + "/.npm/_cacache").c_str(), &st) == 0, !run.removed);
        EXPECT_EQ(::lstat((th.path + "/.npm/_logs").c_str(), &st), 0) << "outside the plan";
    }
}

TEST(EngineBackend, LargeFilesWithTheWindowsLimits) {
    EXPECT_EQ(EngineBackend::LARGE_OPTIONS.min_alloc_bytes, 100'000'000u);
    EXPECT_EQ(EngineBackend::LARGE_OPTIONS.limit, 200u);

    TestHome th;
    testutil::make_dirs(th.path + "/Downloads");
    testutil::make_dirs(th.path + "/Movies");
    // posix_fallocate reserves real blocks, so the allocated size the scan reads is the full size
    // and not a sparse file's few blocks.
    const auto allocate = [](const std::string& path, off_t size) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        const int rc = ::posix_fallocate(fd, 0, size);
        ::close(fd);
        return rc == 0;
    };
    // big.dmg sits exactly at min_alloc_bytes and must be listed. small.mov, at 99,000,000, is one
    // million below the threshold and must not be.
    if (!allocate(th.path + "/Downloads/big.dmg", 100'000'000) ||
        !allocate(th.path + "/Movies/small.mov", 99'000'000)) {
        GTEST_SKIP() << "the temporary file system cannot allocate space up front";
    }
    auto b = EngineBackend::create(th.open(), no_apps(), Origin::App, std::nullopt);
    ASSERT_TRUE(b);
    const std::atomic<bool> cancel{false};
    const auto report = b->scan_large(cancel);
    ASSERT_EQ(report.files.size(), 1u);
    EXPECT_EQ(report.files[0].path, th.open().path() + "/Downloads/big.dmg");
    EXPECT_GE(report.files[0].alloc_bytes, 100'000'000u);

    // A flag set before the scan starts: the scan returns cancelled with no files.
    const std::atomic<bool> cancelled{true};
    const auto stopped = b->scan_large(cancelled);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_TRUE(stopped.files.empty());
}

// Four threads run five rounds each against one const backend. Even-numbered threads rescan and
// compare items and roots with a baseline taken first. Odd-numbered threads probe, expecting
// Granted because .Trash exists, and run a large-file scan that must not come back cancelled.
TEST(EngineBackend, SafeFromSeveralThreadsOverOneHome) {
    TestHome th;
    testutil::make_dirs(th.path + "/.Trash");
    testutil::make_dirs(th.path + "/.npm/_cacache");
    testutil::write_file(th.path + "/.npm/_cacache/a", std::string(5000, 'x'));
    testutil::make_dirs(th.path + "/Downloads");
    // "1" forces a dry run, although only reading operations run here.
    auto created = EngineBackend::create(th.open(), no_apps(), Origin::App, "1");
    ASSERT_TRUE(created);
    const std::shared_ptr<const ports::Backend> backend = std::make_shared<EngineBackend>(std::move(*created));

    const std::atomic<bool> cancel{false};
    // The baseline passes an empty callback; the threads pass a lambda that does nothing.
    const auto expected = backend->scan(cancel, {});
    constexpr int THREADS = 4;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                if (t % 2 == 0) {
                    auto r = backend->scan(cancel, [](engine::ScanEvent) {});
                    if (r.items != expected.items || r.roots != expected.roots) ++mismatches;
                } else {
                    if (backend->probe().fda != engine::FdaStatus::Granted) ++mismatches;
                    if (backend->scan_large(cancel).cancelled) ++mismatches;
                }
            }
        });
    }
    for (auto& th_ : threads) th_.join();
    // A mismatch from any thread counts toward the total, which must be zero.
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
