// The Full Disk Access guide: its moves, what each launch kind may offer,
// relaunch gating, and the locked phases that close it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/state.hpp"
#include "app/update.hpp"
#include "app/update_support.hpp"

namespace {

using namespace apptest;
using app::AppState;
using app::Msg;
using app::Phase;
using app::PermissionGuide;
using engine::FdaStatus;
using ports::LaunchInfo;
using ports::LaunchKind;
using K = ports::LaunchKind::Kind;

const std::string APP_PATH = "/Applications/Vorlix.app";

LaunchInfo bundle(ports::Signing s) { return LaunchInfo{APP_PATH, LaunchKind::bundle(s)}; }

// Each step gives the message, the guide expected after it and the effects rendered as text. Only
// the first OpenGuide, a Focused in Waiting and a CheckAccess probe; repeating the first two adds
// no probe. Missing in Waiting stays Waiting, while Missing in Returned moves to NotYetVisible. A
// Granted probe in Waiting reaches Granted and hides the helper. GrantAccess always opens the
// privacy settings, even when Closed, but adds the helper only when it moves to Waiting.
TEST(Guide, MovesThroughWaitingReturnedAndGranted) {
    auto s = in_review();
    // A team-signed bundle with a path is the launch kind that lets GrantAccess show the helper.
    send(s, Msg::LaunchInfo{bundle(ports::Signing::Team)});
    struct Step {
        Msg msg;
        PermissionGuide guide;
        const char* effects;
    };
    const std::vector<Step> steps = {
        {Msg::Focused{}, PermissionGuide::Closed, "[]"},
        {Msg::CloseGuide{}, PermissionGuide::Closed, "[]"},
        {Msg::OpenGuide{}, PermissionGuide::Open, "[Probe]"},
        {Msg::OpenGuide{}, PermissionGuide::Open, "[]"},
        {Msg::Focused{}, PermissionGuide::Open, "[]"},
        {Msg::GrantAccess{}, PermissionGuide::Waiting, "[OpenPrivacySettings, ShowPermissionHelper]"},
        {Msg::ProbeDone{FdaStatus::Missing, std::nullopt}, PermissionGuide::Waiting, "[]"},
        {Msg::Focused{}, PermissionGuide::Returned, "[Probe]"},
        {Msg::Focused{}, PermissionGuide::Returned, "[]"},
        {Msg::ProbeDone{FdaStatus::Missing, std::nullopt}, PermissionGuide::NotYetVisible, "[]"},
        {Msg::ProbeDone{FdaStatus::Unknown, std::nullopt}, PermissionGuide::NotYetVisible, "[]"},
        {Msg::CheckAccess{}, PermissionGuide::NotYetVisible, "[Probe]"},
        {Msg::GrantAccess{}, PermissionGuide::Waiting, "[OpenPrivacySettings, ShowPermissionHelper]"},
        {Msg::ProbeDone{FdaStatus::Granted, std::nullopt}, PermissionGuide::Granted, "[HidePermissionHelper]"},
        {Msg::ProbeDone{FdaStatus::Granted, std::nullopt}, PermissionGuide::Granted, "[]"},
        {Msg::GrantAccess{}, PermissionGuide::Granted, "[OpenPrivacySettings]"},
        {Msg::CloseGuide{}, PermissionGuide::Closed, "[HidePermissionHelper]"},
        {Msg::GrantAccess{}, PermissionGuide::Closed, "[OpenPrivacySettings]"},
    };
    int n = 0;
    for (const auto& step : steps) {
        // The step index labels any failure, since steps repeat the same messages.
        SCOPED_TRACE(n++);
        EXPECT_EQ(send(s, step.msg), step.effects);
        // Both sides go through guide_name, so a mismatch prints readable names.
        EXPECT_EQ(app::guide_name(s.guide), app::guide_name(step.guide));
    }
}

// No launch information is sent here, so the launch kind is whatever in_review sets up. A Granted
// probe outside Waiting updates fda but leaves the guide Open. A later GrantAccess also leaves it
// Open instead of moving to Waiting.
TEST(Guide, AGrantedProbeOutsideWaitingLeavesTheGuide) {
    auto s = in_review();
    send(s, Msg::OpenGuide{});
    EXPECT_EQ(send(s, Msg::ProbeDone{FdaStatus::Granted, std::nullopt}), "[]");
    EXPECT_EQ(s.guide, PermissionGuide::Open);
    EXPECT_EQ(s.fda, FdaStatus::Granted);
    EXPECT_EQ(send(s, Msg::GrantAccess{}), "[OpenPrivacySettings]") << "access is already there";
    EXPECT_EQ(s.guide, PermissionGuide::Open);
}

// The helper needs a bundle kind with a path, and revealing needs only a path. Relaunch needs
// both, so a terminal launch with a path can reveal but not relaunch. A bundle without a path, or
// the translocated, non-bundle and unknown kinds, offer only the settings.
TEST(Guide, WhatEachLaunchKindOffers) {
    struct Case {
        const char* name;
        LaunchInfo launch;
        const char* grant;
        const char* reveal;
        const char* relaunch;
    };
    const std::vector<Case> cases = {
        {"team-signed bundle", bundle(ports::Signing::Team), "[OpenPrivacySettings, ShowPermissionHelper]",
         "[RevealInFinder(\"/Applications/Vorlix.app\")]", "[Relaunch]"},
        {"ad hoc bundle", bundle(ports::Signing::AdHoc), "[OpenPrivacySettings, ShowPermissionHelper]",
         "[RevealInFinder(\"/Applications/Vorlix.app\")]", "[Relaunch]"},
        {"unsigned bundle", bundle(ports::Signing::Other), "[OpenPrivacySettings, ShowPermissionHelper]",
         "[RevealInFinder(\"/Applications/Vorlix.app\")]", "[Relaunch]"},
        {"from a terminal", LaunchInfo{APP_PATH, LaunchKind::of(K::FromTerminal)}, "[OpenPrivacySettings]",
         "[RevealInFinder(\"/Applications/Vorlix.app\")]", "[]"},
        {"translocated", LaunchInfo{std::nullopt, LaunchKind::of(K::Translocated)}, "[OpenPrivacySettings]", "[]",
         "[]"},
        {"not a bundle", LaunchInfo{std::nullopt, LaunchKind::of(K::NotBundle)}, "[OpenPrivacySettings]", "[]", "[]"},
        {"not yet known", LaunchInfo{std::nullopt, LaunchKind::of(K::Unknown)}, "[OpenPrivacySettings]", "[]", "[]"},
        {"a bundle without a path", LaunchInfo{std::nullopt, LaunchKind::bundle(ports::Signing::Team)},
         "[OpenPrivacySettings]", "[]", "[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = in_review();
        // send also takes a list of messages and applies them in order.
        send(s, {Msg::LaunchInfo{c.launch}, Msg::OpenGuide{}});
        EXPECT_EQ(send(s, Msg::RevealApp{}), c.reveal);
        EXPECT_EQ(send(s, Msg::Relaunch{}), c.relaunch);
        EXPECT_EQ(send(s, Msg::GrantAccess{}), c.grant);
        EXPECT_EQ(s.guide, PermissionGuide::Waiting) << "every launch waits for the user";

        // With the guide closed the guide's own buttons do nothing.
        send(s, Msg::CloseGuide{});
        EXPECT_EQ(send(s, Msg::RevealApp{}), "[]");
        EXPECT_EQ(send(s, Msg::Relaunch{}), "[]");
    }
}

// Relaunch is offered in idle, review and done alike, but only with a live home and an open guide.
TEST(Guide, RelaunchGating) {
    struct Case {
        const char* name;
        engine::HomeKind home;
        bool open_guide;
        const char* phase;  // idle, review, done
        const char* effects;
    };
    const std::vector<Case> cases = {
        {"live home, guide open, idle", engine::HomeKind::Live, true, "idle", "[Relaunch]"},
        {"live home, guide open, review", engine::HomeKind::Live, true, "review", "[Relaunch]"},
        {"live home, guide open, done", engine::HomeKind::Live, true, "done", "[Relaunch]"},
        {"test home", engine::HomeKind::Fixture, true, "review", "[]"},
        {"guide closed", engine::HomeKind::Live, false, "review", "[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = fresh(c.home);
        send(s, Msg::LaunchInfo{bundle(ports::Signing::Team)});
        // Job 1 is the scan, and its report moves the state from idle to review.
        if (std::string(c.phase) != "idle") send(s, {Msg::StartScan{}, Msg::ScanDone{1, small_report()}});
        if (std::string(c.phase) == "done") {
            // Selecting item 3 and running prepare, arm, confirm and a clean job 2 reaches done.
            select_only(s, {3});
            send(s, {Msg::PrepareClean{}, Msg::Arm{}, Msg::ConfirmClean{}, Msg::CleanDone{2, engine::CleanReport{}}});
        }
        // A failed setup stops this case before its relaunch check would mislead.
        ASSERT_EQ(app::phase_label(s.phase), c.phase);
        if (c.open_guide) send(s, Msg::OpenGuide{});
        EXPECT_EQ(send(s, Msg::Relaunch{}), c.effects);
    }

    // A locked phase never relaunches, even with a guide left open.
    for (auto s : {in_confirming({3}), in_cleaning()}) {
        SCOPED_TRACE(app::phase_label(s.phase));
        send(s, Msg::LaunchInfo{bundle(ports::Signing::Team)});
        // The guide is set directly because OpenGuide is refused in a locked phase.
        s.guide = PermissionGuide::Open;
        // Even the refused relaunch emits HidePermissionHelper, since the locked phase closes the
        // guide.
        EXPECT_EQ(send(s, Msg::Relaunch{}), "[HidePermissionHelper]");
        EXPECT_EQ(s.guide, PermissionGuide::Closed);
    }
}

TEST(Guide, LockedPhasesCloseTheGuideLast) {
    // Preparing the clean closes the open guide.
    auto s = in_review();
    send(s, {Msg::LaunchInfo{bundle(ports::Signing::Team)}, Msg::OpenGuide{}, Msg::GrantAccess{}});
    ASSERT_EQ(s.guide, PermissionGuide::Waiting);
    // PrepareClean closes a Waiting guide on entering Confirming.
    EXPECT_EQ(send(s, Msg::PrepareClean{}), "[HidePermissionHelper]");
    EXPECT_EQ(s.guide, PermissionGuide::Closed);
    EXPECT_TRUE(s.phase.is<Phase::Confirming>());

    // The guide cannot be opened while a locked phase lasts.
    EXPECT_EQ(send(s, Msg::OpenGuide{}), "[]");
    EXPECT_EQ(s.guide, PermissionGuide::Closed);

    // A guide found open on confirming is closed after the clean's effects.
    send(s, Msg::Arm{});
    // The field is set directly to stand for a guide found open.
    s.guide = PermissionGuide::NotYetVisible;
    // HidePermissionHelper comes after the Clean effect in the list.
    EXPECT_EQ(send(s, Msg::ConfirmClean{}), "[Clean(2 entries, scan 7, 2), HidePermissionHelper]");
    EXPECT_EQ(s.guide, PermissionGuide::Closed);

    // Also after a message that does nothing itself.
    s.guide = PermissionGuide::Granted;
    // Once the phase is locked, even a message with no effect of its own closes the guide. The
    // repeat finds it already closed and emits nothing.
    EXPECT_EQ(send(s, Msg::SelectTab{CategoryId::Trash}), "[HidePermissionHelper]");
    EXPECT_EQ(s.guide, PermissionGuide::Closed);
    EXPECT_EQ(send(s, Msg::SelectTab{CategoryId::Trash}), "[]");

    // Outside the locked phases the guide stays open.
    auto r = in_review();
    send(r, Msg::OpenGuide{});
    EXPECT_EQ(send(r, Msg::SelectTab{CategoryId::Trash}), "[]");
    EXPECT_EQ(r.guide, PermissionGuide::Open);
    // With nothing selected PrepareClean is refused, so the phase stays review and the guide is
    // untouched.
    select_only(r, {});
    EXPECT_EQ(send(r, Msg::PrepareClean{}), "[]") << "a refused plan stays in review";
    EXPECT_EQ(r.guide, PermissionGuide::Open);
}

}  // namespace
