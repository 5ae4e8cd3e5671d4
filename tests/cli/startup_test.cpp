/*
 * Checks the text shown for each HomeError kind, where the I/O form adds the errno after the OS
 * message, and checks that EmptyApps gives an app list that is present but empty.
 */
#include <cerrno>

#include <gtest/gtest.h>

#include "cli/startup.hpp"

namespace {

using engine::HomeError;
using K = engine::HomeError::Kind;

TEST(HomeErrorText, EveryVariant) {
    struct Case {
        HomeError error;
        const char* text;
    };
    const Case cases[] = {
        {{K::RunningAsRoot, 0}, "root 로는 실행하지 않습니다"},
        {{K::NoPasswdEntry, 0}, "사용자 계정 정보에서 홈을 찾지 못했습니다"},
        {{K::NotAbsolute, 0}, "절대 경로가 아닙니다"},
        {{K::TooShallow, 0}, "경로가 너무 얕습니다(구성 요소가 둘 이상이어야 합니다)"},
        {{K::NotDirectory, 0}, "디렉터리가 아닙니다"},
        {{K::NotOwnedByUser, 0}, "현재 사용자의 디렉터리가 아닙니다"},
        {{K::MissingFixtureMarker, 0},
         "표지 파일(.vorlix-fixture)이 없거나 내용이 다릅니다. --home 은 시험용 홈만 받습니다"},
        {{K::OverlapsLiveHome, 0}, "실제 홈과 겹칩니다. --home 으로 실제 홈이나 그 안팎을 가리킬 수 없습니다"},
        {HomeError::io(ENOENT), "No such file or directory (os error 2) (errno 2)"},
    };
    // Each kind must map to its own text, compared exactly.
    for (const auto& c : cases) EXPECT_EQ(cli::home_error_text(c.error), c.text);
}

// The snapshot must count as present even though it holds no apps.
TEST(EmptyApps, AlwaysPresentAndEmpty) {
    cli::EmptyApps apps;
    auto snap = apps.snapshot();
    ASSERT_TRUE(snap.present());
    EXPECT_TRUE(snap.apps->empty());
}

}  // namespace
