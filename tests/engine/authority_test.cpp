/*
 * Tests how a clean authority is chosen: the pure rule decide maps home kind, origin, a requested
 * dry run and a forced dry run to a CleanMode or an AuthorityError, and resolve applies it to a
 * real home, taking the forced flag from the dry-run variable's value and keeping the home's
 * device and inode. The value is passed in or, with the three-argument resolve, read from the
 * environment on each call. Static assertions check that an Authority cannot be built by hand, so
 * resolve is the route the tests use to make one.
 */
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>

#include <gtest/gtest.h>

#include "engine/authority.hpp"
#include "engine/home.hpp"
#include "support/testutil.hpp"

namespace {

using engine::Authority;
using engine::AuthorityError;
using engine::CleanMode;
using engine::HomeKind;
using engine::Origin;
using engine::clean::env_value_forces_dry_run;

// After trimming any Unicode white space, only absence, an empty value, or "0", "no", "off" or
// "false" in any ASCII case leave the dry run unforced.
TEST(ForcedDryRun, ValuesThatDoNotForce) {
    EXPECT_FALSE(env_value_forces_dry_run(std::nullopt));
    const char* const values[] = {
        "",      " ",     "   \t\n", "0",     " 0 ",   "no",          "No",      "NO",
        "nO",    "off",   " OfF  ",  "false", "FALSE", "\tFalse\r\n", "fAlSe",
        "\u00a0off\u3000",         // no-break space, ideographic space
        "\u2028no\u2029",          // line and paragraph separators
        "\u0085\u1680\u2000\u200a\u202f\u205f0",  // more Unicode white space
        "\v\f0\v\f",
    };
    // Built from const char*, so each view ends at the value's first NUL.
    for (const char* v : values) EXPECT_FALSE(env_value_forces_dry_run(std::string_view(v))) << '"' << v << '"';
}

// Every other value forces, including near misses, embedded NULs and invalid UTF-8, so an
// unreadable value leads to a dry run rather than a delete.
TEST(ForcedDryRun, ValuesThatForce) {
    const std::string values[] = {
        "1",
        "yes",
        "true",
        "nope",
        "00",
        "0.0",
        "n o",
        "offf",
        "-0",
        "\u200b0",  // zero-width space is not white space
        "\u00d6ff",
        "x",
        std::string("0\0", 2),  // an embedded NUL is not white space
        "\xff",                 // not UTF-8
        "off\xc3",              // truncated sequence
        "\xc0\xb0",             // overlong "0"
        "\xed\xa0\x80",         // a surrogate
        "\xf4\x90\x80\x80",     // above U+10FFFF
        " \x80 ",               // stray continuation byte inside white space
    };
    for (const auto& v : values) EXPECT_TRUE(env_value_forces_dry_run(std::string_view(v))) << v;
}

// One expected outcome; error is checked only when mode is empty.
struct Row {
    Origin origin;
    HomeKind kind;
    bool forced;
    bool requested;
    std::optional<CleanMode> mode;  // none: refused with `error`
    AuthorityError error = AuthorityError::CliDeleteNotAllowed;
};

// The rows give the precedence: App takes forced, then requested, then Delete, on either kind; Cli
// gives a plain DryRun when requested, even when forced, and is refused otherwise; SelfTest is
// refused on Live and follows the App order on Fixture.
TEST(AuthorityRule, EveryOriginHomeKindAndFlag) {
    using enum Origin;
    const auto L = HomeKind::Live;
    const auto F = HomeKind::Fixture;
    const Row rows[] = {
        // The window: forced beats everything, then the request.
        {App, L, true, true, CleanMode::ForcedDryRun},
        {App, L, true, false, CleanMode::ForcedDryRun},
        {App, F, true, false, CleanMode::ForcedDryRun},
        {App, L, false, true, CleanMode::DryRun},
        {App, F, false, true, CleanMode::DryRun},
        {App, L, false, false, CleanMode::Delete},
        {App, F, false, false, CleanMode::Delete},
        // The command line: a plain dry run or nothing, whatever the variable says.
        {Cli, L, false, true, CleanMode::DryRun},
        {Cli, L, true, true, CleanMode::DryRun},
        {Cli, F, true, true, CleanMode::DryRun},
        {Cli, L, false, false, std::nullopt, AuthorityError::CliDeleteNotAllowed},
        {Cli, F, false, false, std::nullopt, AuthorityError::CliDeleteNotAllowed},
        {Cli, F, true, false, std::nullopt, AuthorityError::CliDeleteNotAllowed},
        // The self tests: never on the live home.
        {SelfTest, L, false, false, std::nullopt, AuthorityError::SelfTestRequiresFixture},
        {SelfTest, L, false, true, std::nullopt, AuthorityError::SelfTestRequiresFixture},
        {SelfTest, L, true, true, std::nullopt, AuthorityError::SelfTestRequiresFixture},
        {SelfTest, L, true, false, std::nullopt, AuthorityError::SelfTestRequiresFixture},
        {SelfTest, F, true, false, CleanMode::ForcedDryRun},
        {SelfTest, F, true, true, CleanMode::ForcedDryRun},
        {SelfTest, F, false, true, CleanMode::DryRun},
        {SelfTest, F, false, false, CleanMode::Delete},
    };
    for (const auto& r : rows) {
        // decide takes kind, origin, requested, forced, an order unlike the Row fields.
        const auto got = Authority::decide(r.kind, r.origin, r.requested, r.forced);
        // Labels a failing row, for example "Cli fixture forced".
        const std::string what = std::string(engine::origin_name(r.origin)) +
                                 (r.kind == L ? " live" : " fixture") + (r.forced ? " forced" : "") +
                                 (r.requested ? " requested" : "");
        if (r.mode) {
            ASSERT_TRUE(got.has_value()) << what;
            EXPECT_EQ(*got, *r.mode) << what;
        } else {
            ASSERT_FALSE(got.has_value()) << what;
            EXPECT_EQ(got.error(), r.error) << what;
        }
    }
}

// Only resolve makes an authority: no value can be put together by hand.
static_assert(!std::is_aggregate_v<Authority>);
// No default constructor and no constructor from the four carried values.
static_assert(!std::is_default_constructible_v<Authority>);
static_assert(!std::is_constructible_v<Authority, std::uint64_t, std::uint64_t, Origin, CleanMode>);

TEST(AuthorityRule, UnknownOriginGrantsNothing) {
    // 7 names no Origin enumerator; decide must refuse it rather than grant a mode.
    const auto got = Authority::decide(HomeKind::Fixture, static_cast<Origin>(7), false, false);
    EXPECT_FALSE(got.has_value());
}

// The names match the enumerator spellings; debug_text is what appears in refusals such as the
// window test's CliDeleteNotAllowed line.
TEST(AuthorityNames, VariantNames) {
    EXPECT_EQ(engine::origin_name(Origin::App), "App");
    EXPECT_EQ(engine::origin_name(Origin::Cli), "Cli");
    EXPECT_EQ(engine::origin_name(Origin::SelfTest), "SelfTest");
    EXPECT_EQ(engine::clean_mode_name(CleanMode::DryRun), "DryRun");
    EXPECT_EQ(engine::clean_mode_name(CleanMode::ForcedDryRun), "ForcedDryRun");
    EXPECT_EQ(engine::clean_mode_name(CleanMode::Delete), "Delete");
    EXPECT_EQ(engine::debug_text(AuthorityError::CliDeleteNotAllowed), "CliDeleteNotAllowed");
    EXPECT_EQ(engine::debug_text(AuthorityError::SelfTestRequiresFixture), "SelfTestRequiresFixture");
}

// A marked test home in a temporary directory.
struct FixtureHome {
    // dir is declared before home, and members are initialised in declaration order, so open(dir)
    // sees a made directory.
    testutil::TempDir dir;
    engine::Home home;

    static engine::Home open(const testutil::TempDir& d) {
        testutil::write_file(d / ".vorlix-fixture", "vorlix fixture home v1\n");
        auto h = engine::Home::fixture(d.path());
        if (!h) throw std::runtime_error("test home did not open");
        return std::move(*h);
    }
    FixtureHome() : dir(), home(open(dir)) {}
};

// Wraps a literal as a present value; passing std::nullopt instead means the variable is unset.
std::optional<std::string_view> env(const char* v) { return std::string_view(v); }

// What an authority carries, in order.
using Fields = std::tuple<std::uint64_t, std::uint64_t, Origin, CleanMode>;
// fields reads an authority's four values and fields_of builds the expected ones from a home's dev
// and ino, so one comparison checks identity, origin and mode.
Fields fields(const Authority& a) { return {a.home_dev(), a.home_ino(), a.origin(), a.mode()}; }
Fields fields_of(const engine::Home& h, Origin origin, CleanMode mode) { return {h.dev(), h.ino(), origin, mode}; }

TEST(AuthorityResolve, TestHomeCarriesItsIdentity) {
    FixtureHome f;
    const auto& h = f.home;

    // With no value and nothing requested, a self test on a fixture gets Delete.
    const auto del = Authority::resolve(h, Origin::SelfTest, false, std::nullopt);
    ASSERT_TRUE(del.has_value());
    EXPECT_EQ(fields(*del), fields_of(h, Origin::SelfTest, CleanMode::Delete));
    EXPECT_TRUE(del->deletes());

    EXPECT_EQ(Authority::resolve(h, Origin::SelfTest, false, env("1"))->mode(), CleanMode::ForcedDryRun);
    // " off " trims to an unforcing value, so the request alone gives DryRun.
    EXPECT_EQ(Authority::resolve(h, Origin::SelfTest, true, env(" off "))->mode(), CleanMode::DryRun);
    EXPECT_EQ(Authority::resolve(h, Origin::SelfTest, false, env("No"))->mode(), CleanMode::Delete);
    // An invalid byte forces, as in the values that force above.
    EXPECT_EQ(Authority::resolve(h, Origin::App, false, env("\xff"))->mode(), CleanMode::ForcedDryRun);
    EXPECT_EQ(Authority::resolve(h, Origin::App, false, env(""))->mode(), CleanMode::Delete);
    EXPECT_EQ(Authority::resolve(h, Origin::Cli, true, env("yes"))->mode(), CleanMode::DryRun);
    EXPECT_EQ(Authority::resolve(h, Origin::Cli, false, std::nullopt).error(), AuthorityError::CliDeleteNotAllowed);
}

TEST(AuthorityResolve, LiveHome) {
    // The account's home may not open in every test environment, so the test is skipped then.
    auto live = engine::Home::live_from_passwd();
    if (!live) GTEST_SKIP() << "the account's home cannot be opened";
    const auto& h = *live;

    // The window on the user's own home: Delete, unless the variable forces a dry run.
    EXPECT_EQ(fields(*Authority::resolve(h, Origin::App, false, std::nullopt)),
              fields_of(h, Origin::App, CleanMode::Delete));
    EXPECT_EQ(Authority::resolve(h, Origin::App, false, env("1"))->mode(), CleanMode::ForcedDryRun);
    // A self test never runs on it, even as a requested or forced dry run.
    EXPECT_EQ(Authority::resolve(h, Origin::SelfTest, true, std::nullopt).error(),
              AuthorityError::SelfTestRequiresFixture);
    EXPECT_EQ(Authority::resolve(h, Origin::SelfTest, false, env("1")).error(),
              AuthorityError::SelfTestRequiresFixture);
    // Cli without a request is refused before the forced value matters.
    EXPECT_EQ(Authority::resolve(h, Origin::Cli, false, env("1")).error(), AuthorityError::CliDeleteNotAllowed);
}

// The three-argument resolve reads VORLIX_DRY_RUN at each call; the test changes it between calls
// and restores the saved copy at the end.
TEST(AuthorityResolve, ReadsTheEnvironmentOnEveryCall) {
    FixtureHome f;
    const char* saved = std::getenv("VORLIX_DRY_RUN");
    const std::optional<std::string> keep = saved ? std::optional<std::string>(saved) : std::nullopt;

    ::unsetenv("VORLIX_DRY_RUN");
    EXPECT_EQ(Authority::resolve(f.home, Origin::App, false)->mode(), CleanMode::Delete);
    ::setenv("VORLIX_DRY_RUN", "1", 1);
    EXPECT_EQ(Authority::resolve(f.home, Origin::App, false)->mode(), CleanMode::ForcedDryRun);
    // Even with the variable set, the Cli origin gets a plain DryRun, never ForcedDryRun.
    EXPECT_EQ(Authority::resolve(f.home, Origin::Cli, true)->mode(), CleanMode::DryRun);
    ::setenv("VORLIX_DRY_RUN", " FALSE ", 1);
    EXPECT_EQ(Authority::resolve(f.home, Origin::SelfTest, false)->mode(), CleanMode::Delete);
    ::setenv("VORLIX_DRY_RUN", "\xfe", 1);
    EXPECT_EQ(Authority::resolve(f.home, Origin::SelfTest, false)->mode(), CleanMode::ForcedDryRun);

    if (keep) {
        ::setenv("VORLIX_DRY_RUN", keep->c_str(), 1);
    } else {
        ::unsetenv("VORLIX_DRY_RUN");
    }
}

}  // namespace
