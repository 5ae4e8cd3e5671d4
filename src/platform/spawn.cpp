#include "platform/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace platform {
namespace {

// Frees the spawn attributes on every path out of run().
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    int ready = 0;

    int init() {
        if (int e = ::posix_spawn_file_actions_init(&actions)) return e;
        ready = 1;
        if (int e = ::posix_spawnattr_init(&attr)) return e;
        ready = 2;
        return 0;
    }
    ~SpawnSetup() {
        if (ready >= 2) ::posix_spawnattr_destroy(&attr);
        if (ready >= 1) ::posix_spawn_file_actions_destroy(&actions);
    }
};

}  // namespace

std::expected<int, int> PosixSpawner::run(const std::string& path, const std::vector<std::string>& args) {
    SpawnSetup s;
    if (int e = s.init()) return std::unexpected(e);
    if (int e = ::posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0)) return std::unexpected(e);
    if (int e = ::posix_spawn_file_actions_addopen(&s.actions, 1, "/dev/null", O_WRONLY, 0)) return std::unexpected(e);
    if (int e = ::posix_spawn_file_actions_addopen(&s.actions, 2, "/dev/null", O_WRONLY, 0)) return std::unexpected(e);
    // The tool gets nothing of ours: no home descriptor, no pipe.
    if (int e = ::posix_spawn_file_actions_addclosefrom_np(&s.actions, 3)) return std::unexpected(e);
    // This process ignores SIGPIPE; an ignored signal would stay ignored in the tool.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    if (int e = ::posix_spawnattr_setsigdefault(&s.attr, &defaults)) return std::unexpected(e);
    // While a window is open this process blocks the termination signals
    // (they are watched on a thread); the tool must not inherit that.
    sigset_t none;
    sigemptyset(&none);
    if (int e = ::posix_spawnattr_setsigmask(&s.attr, &none)) return std::unexpected(e);
    if (int e = ::posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK)) {
        return std::unexpected(e);
    }

    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (int e = ::posix_spawn(&pid, path.c_str(), &s.actions, &s.attr, argv.data(), environ)) return std::unexpected(e);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(errno);
    }
    return status;
}

std::string wait_status_text(std::string_view tool, int status) {
    // The particles attach to "프로그램" and the code stands in brackets, so
    // the sentence reads right whatever the tool's name and the code.
    if ((status & 0x7f) != 0) return std::string(tool) + " 프로그램이 신호로 끝났습니다";
    const int code = (status >> 8) & 0xff;
    if (code != 0) return std::string(tool) + " 프로그램이 실패했습니다(종료 코드 " + std::to_string(code) + ")";
    return {};
}

ports::IoResult run_tool(Spawner& spawner, const std::string& path, const std::vector<std::string>& args) {
    const auto status = spawner.run(path, args);
    if (!status) return std::unexpected(ports::IoError::os(status.error()));
    const std::string_view tool = std::string_view(path).substr(path.rfind('/') + 1);
    std::string text = wait_status_text(tool, *status);
    if (!text.empty()) return std::unexpected(ports::IoError::other(std::move(text)));
    return {};
}

}  // namespace platform
