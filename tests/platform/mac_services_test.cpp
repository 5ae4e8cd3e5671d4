// The window's services over scripted ports: the reveal's path check, the
// fresh launch information behind the helper and relaunch, the main-thread
// check, the error kinds and texts; and the system's services on Linux.
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/mac_services.hpp"

namespace {

using ports::IoError;
using ports::LaunchFacts;
using ports::Signing;

// Records each open request as its first argument and optional second, then returns the preset
// answer. The default answer is what the success cases rely on.
struct FakeOpener final : platform::Opener {
    std::vector<std::pair<std::string, std::optional<std::string>>> calls;
    ports::IoResult answer;
    ports::IoResult run_open(std::string_view first, std::optional<std::string_view> second) override {
        calls.emplace_back(std::string(first), second ? std::optional<std::string>(*second) : std::nullopt);
        return answer;
    }
};

// Facts that a test may change between calls, as a moved bundle would.
struct FakeFacts final : platform::LaunchFactsPort {
    // Points at the rig's facts, so a test changes what the port reports by assigning to them.
    // asked is mutable so the const facts() can count calls.
    LaunchFacts* current;
    mutable int asked = 0;
    explicit FakeFacts(LaunchFacts* f) : current(f) {}
    LaunchFacts facts() const override {
        ++asked;
        return *current;
    }
};

// Records every path shown and the latest texts, and returns the preset answer.
struct FakePanel final : platform::HelperPanel {
    std::vector<std::string> shown;
    ports::HelperTexts texts;
    int hidden = 0;
    std::expected<void, std::string> answer;
    std::expected<void, std::string> show(std::string_view path, const ports::HelperTexts& t) override {
        shown.emplace_back(path);
        texts = t;
        return answer;
    }
    void hide() override { ++hidden; }
};

// exists set to false makes request_terminate report that no application is present, without
// counting a request.
struct FakeApplication final : platform::Application {
    bool main_thread = true;
    bool exists = true;
    int terminate_requests = 0;
    bool on_main_thread() const override { return main_thread; }
    bool request_terminate() override {
        if (!exists) return false;
        ++terminate_requests;
        return true;
    }
};

const std::string APP = "/Applications/Vorlix.app";

// The raw pointers stay available for inspection while the unique_ptrs in services own the
// objects. facts is declared first, so its address is valid when launch is built.
struct Rig {
    LaunchFacts facts{APP, "io.vorlix.app", 1, Signing::Team};
    FakeOpener* opener = new FakeOpener;
    FakeFacts* launch = new FakeFacts(&facts);
    FakePanel* panel = new FakePanel;
    FakeApplication* app = new FakeApplication;
    platform::MacServices services{{std::unique_ptr<platform::Opener>(opener),
                                    std::unique_ptr<platform::LaunchFactsPort>(launch),
                                    std::unique_ptr<platform::HelperPanel>(panel),
                                    std::unique_ptr<platform::Application>(app)}};
};

const ports::HelperTexts TEXTS{"권한 도우미", "아이콘을 목록으로 끌어 놓으세요", "잠금을 먼저 푸세요"};

// A path not starting with "/" is refused before the opener runs; "~/file" is not expanded. An
// absolute path goes to the opener as "-R" plus the path, and the opener's error text comes back
// unchanged.
TEST(MacServices, RevealNeedsAnAbsolutePath) {
    for (const char* path : {"", "relative/file", "~/file"}) {
        Rig rig;
        const auto r = rig.services.reveal_in_finder(path);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), IoError::invalid_input("Finder 에서 보려면 절대 경로가 필요합니다")) << path;
        EXPECT_TRUE(rig.opener->calls.empty());
    }
    Rig rig;
    rig.opener->answer = std::unexpected(IoError::other("gdbus 프로그램이 실패했습니다(종료 코드 1)"));
    const auto r = rig.services.reveal_in_finder("/home/u/gone.iso");
    ASSERT_EQ(rig.opener->calls.size(), 1u);
    EXPECT_EQ(rig.opener->calls[0].first, "-R");
    EXPECT_EQ(rig.opener->calls[0].second, "/home/u/gone.iso");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "gdbus 프로그램이 실패했습니다(종료 코드 1)");
}

// Both settings panes are opened by URL through the opener, with no second argument.
TEST(MacServices, ThePanesGoThroughTheOpener) {
    Rig rig;
    EXPECT_TRUE(rig.services.open_privacy_settings());
    EXPECT_TRUE(rig.services.open_files_and_folders_settings());
    ASSERT_EQ(rig.opener->calls.size(), 2u);
    EXPECT_EQ(rig.opener->calls[0].first, "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles");
    EXPECT_EQ(rig.opener->calls[1].first,
              "x-apple.systempreferences:com.apple.preference.security?Privacy_FilesAndFolders");
    EXPECT_FALSE(rig.opener->calls[0].second);
    EXPECT_FALSE(rig.opener->calls[1].second);
}

// Launches that are not a launchd-started bundle with a path.
const std::vector<std::pair<const char*, LaunchFacts>> NOT_FROM_FINDER = {
    {"FromTerminal", {APP, "io.vorlix.app", 4242, Signing::Team}},
    {"Translocated", {"/private/var/folders/x/AppTranslocation/y/d/Vorlix.app", "io.vorlix.app", 1, Signing::Team}},
    {"NotBundle", {"/usr/local/bin", std::nullopt, 1, Signing::Other}},
    {"NotBundle without a path", {std::nullopt, std::nullopt, 1, Signing::Other}},
};

// For each launch in the list, the helper and relaunch return the same unsupported error. The
// panel, the opener and the application are never touched.
TEST(MacServices, HelperAndRelaunchOnlyForABundleFromFinder) {
    for (const auto& [name, facts] : NOT_FROM_FINDER) {
        SCOPED_TRACE(name);
        Rig rig;
        rig.facts = facts;
        const IoError refused = IoError::unsupported("Finder 에서 연 Vorlix 앱에서만 할 수 있습니다");
        const auto shown = rig.services.show_permission_helper(TEXTS);
        ASSERT_FALSE(shown);
        EXPECT_EQ(shown.error(), refused);
        const auto relaunched = rig.services.relaunch();
        ASSERT_FALSE(relaunched);
        EXPECT_EQ(relaunched.error(), refused);
        EXPECT_TRUE(rig.panel->shown.empty());
        EXPECT_TRUE(rig.opener->calls.empty());
        EXPECT_EQ(rig.app->terminate_requests, 0);
    }
}

// Facts are asked anew on every call: 1 for launch_info + 3 helpers + 1 refusal = 5. The signing
// kind never blocks the helper, which receives the bundle path and the texts.
TEST(MacServices, TheHelperTakesTheLaunchAfresh) {
    Rig rig;
    EXPECT_EQ(ports::launch_kind_text(rig.services.launch_info().kind), "Bundle(Team)");
    for (const Signing s : {Signing::Team, Signing::AdHoc, Signing::Other}) {
        rig.facts.signing = s;
        EXPECT_TRUE(rig.services.show_permission_helper(TEXTS));
    }
    ASSERT_EQ(rig.panel->shown, (std::vector<std::string>{APP, APP, APP}));
    EXPECT_EQ(rig.panel->texts, TEXTS);

    // Started again from a shell in the meantime: refused on the next ask.
    rig.facts.parent_pid = 777;
    EXPECT_FALSE(rig.services.show_permission_helper(TEXTS));
    EXPECT_EQ(rig.launch->asked, 5);

    rig.facts.parent_pid = 1;
    // The panel's failure string becomes IoError::other with the same text.
    rig.panel->answer = std::unexpected(std::string("도우미 창을 만들지 못했습니다"));
    const auto r = rig.services.show_permission_helper(TEXTS);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), IoError::other("도우미 창을 만들지 못했습니다"));
}

// Off the main thread, hiding is skipped, so the count stays at 1.
TEST(MacServices, HideOnlyOnTheMainThread) {
    Rig rig;
    rig.services.hide_permission_helper();
    EXPECT_EQ(rig.panel->hidden, 1);
    rig.app->main_thread = false;
    rig.services.hide_permission_helper();
    EXPECT_EQ(rig.panel->hidden, 1);
}

// In every case the opener runs first with "-n" and the bundle path. A terminate request follows
// only after the opener succeeds, on the main thread, with an application present.
TEST(MacServices, RelaunchStartsTheNewInstanceThenAsksToTerminate) {
    struct Case {
        const char* name;
        ports::IoResult open;
        bool main_thread;
        bool application;
        std::optional<IoError> error;
        int terminate_requests;
    };
    const std::vector<Case> cases = {
        {"success", {}, true, true, std::nullopt, 1},
        {"opener fails", std::unexpected(IoError::other("open 프로그램이 실패했습니다(종료 코드 1)")), true, true,
         IoError::other("open 프로그램이 실패했습니다(종료 코드 1)"), 0},
        {"off the main thread", {}, false, true, IoError::other("주 스레드에서 불러야 합니다"), 0},
        {"no application", {}, true, false, IoError::other("NSApplication 이 없습니다"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.opener->answer = c.open;
        rig.app->main_thread = c.main_thread;
        rig.app->exists = c.application;
        const auto r = rig.services.relaunch();
        ASSERT_EQ(rig.opener->calls.size(), 1u) << "the new instance is started first";
        EXPECT_EQ(rig.opener->calls[0].first, "-n");
        EXPECT_EQ(rig.opener->calls[0].second, APP);
        EXPECT_EQ(rig.app->terminate_requests, c.terminate_requests);
        if (c.error) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), *c.error);
        } else {
            EXPECT_TRUE(r);
        }
    }
}

// Counts show calls, to prove the system services never reach the panel on this build.
struct NoPanel final : platform::HelperPanel {
    int shown = 0;
    std::expected<void, std::string> show(std::string_view, const ports::HelperTexts&) override {
        ++shown;
        return {};
    }
    void hide() override {}
};

// This build is not a bundle: the helper and relaunch are refused before
// anything runs, and the panes say they do not exist here.
TEST(MacServices, TheSystemServicesOnLinux) {
    // A pointer is kept before the panel is moved into the services, so its count can still be
    // read afterwards.
    auto panel = std::make_unique<NoPanel>();
    NoPanel* seen = panel.get();
    const auto services = platform::MacServices::system(std::move(panel));
    EXPECT_EQ(ports::launch_kind_text(services->launch_info().kind), "NotBundle");
    const std::string refused = "Finder 에서 연 Vorlix 앱에서만 할 수 있습니다";
    EXPECT_EQ(services->show_permission_helper(TEXTS).error().text, refused);
    EXPECT_EQ(services->relaunch().error().text, refused);
    EXPECT_EQ(seen->shown, 0);
    const auto pane = services->open_files_and_folders_settings();
    ASSERT_FALSE(pane);
    EXPECT_EQ(pane.error(), IoError::unsupported("이 시스템에는 파일 및 폴더 권한 설정 화면이 없습니다"));
    // Called once to show it returns on this build with nothing to hide.
    services->hide_permission_helper();
}

// on_main_thread is true on the thread running the test and false on a new thread.
// request_terminate returns false with no requester set. Once one is set, it calls it and returns
// true, and after clearing it returns false and calls nothing.
TEST(RunnerApplication, TerminateRequestsReachTheRegisteredRunner) {
    platform::RunnerApplication app;
    EXPECT_TRUE(app.on_main_thread());
    bool other_thread = true;
    std::thread([&] { other_thread = app.on_main_thread(); }).join();
    EXPECT_FALSE(other_thread);

    EXPECT_FALSE(app.request_terminate()) << "no runner registered";
    int requests = 0;
    platform::set_terminate_requester([&] { ++requests; });
    EXPECT_TRUE(app.request_terminate());
    EXPECT_EQ(requests, 1);
    platform::clear_terminate_requester();
    EXPECT_FALSE(app.request_terminate());
    EXPECT_EQ(requests, 1);
}

}  // namespace
