// The self-test services and the services' I/O error.
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "ports/services.hpp"

namespace {

TEST(SelfTestServices, AnswersEverythingWithSuccessAndTheGivenLaunch) {
    const ports::LaunchInfo launch{"/Applications/Vorlix.app", ports::LaunchKind::bundle(ports::Signing::AdHoc)};
    ports::SelfTestServices services(launch);
    // Calls go through the Services reference so each answer checked is the one reached through
    // the base interface.
    ports::Services& s = services;
    const ports::HelperTexts texts{"t", "m", "h"};
    // Both a relative and an empty path report success: the self-test services accept any path
    // here.
    EXPECT_TRUE(s.reveal_in_finder("relative/path"));
    EXPECT_TRUE(s.reveal_in_finder(""));
    EXPECT_TRUE(s.open_privacy_settings());
    EXPECT_TRUE(s.open_files_and_folders_settings());
    EXPECT_TRUE(s.show_permission_helper(texts));
    s.hide_permission_helper();
    EXPECT_TRUE(s.relaunch());
    EXPECT_EQ(s.launch_info(), launch);
    // Asked a second time, launch_info must give the same value as the first call.
    EXPECT_EQ(s.launch_info(), launch) << "the same answer every time";

    // A default LaunchInfo is the unknown launch: its kind reads as "Unknown" and it has no
    // bundle.
    ports::SelfTestServices unknown(ports::LaunchInfo{});
    EXPECT_EQ(ports::launch_kind_text(unknown.launch_info().kind), "Unknown");
    EXPECT_FALSE(unknown.launch_info().bundle);
}

TEST(IoError, CarriesItsKindAndText) {
    const auto os = ports::IoError::os(ENOENT);
    EXPECT_EQ(os.kind, ports::IoError::Kind::Os);
    EXPECT_EQ(os.err, ENOENT);
    // The OS error's display text must contain the errno as "(os error N)", with N the decimal
    // value of ENOENT.
    EXPECT_NE(os.display_text().find("(os error " + std::to_string(ENOENT) + ")"), std::string::npos);
    // An invalid-input error shows its text exactly as given, non-ASCII text included.
    const auto bad = ports::IoError::invalid_input("Finder 에서 보려면 절대 경로가 필요합니다");
    EXPECT_EQ(bad.kind, ports::IoError::Kind::InvalidInput);
    EXPECT_EQ(bad.display_text(), "Finder 에서 보려면 절대 경로가 필요합니다");
    EXPECT_EQ(ports::IoError::unsupported("x").kind, ports::IoError::Kind::Unsupported);
    EXPECT_EQ(ports::IoError::other("y").kind, ports::IoError::Kind::Other);
}

}  // namespace
