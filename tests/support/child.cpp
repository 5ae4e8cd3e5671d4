#include "support/child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "support/testutil.hpp"

namespace testutil {

using Clock = std::chrono::steady_clock;

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env_extra,
             std::optional<std::string> output_dir)
    : output_dir_(std::move(output_dir)) {
    // An inherited entry of a name given would come first, and a child
    // reads the first of two.
    std::vector<std::string> env = environment_with(env_extra);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    std::string out_path;
    std::string err_path;
    if (output_dir_) {
        out_path = *output_dir_ + "/out";
        err_path = *output_dir_ + "/err";
        posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (::posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
}

Child::~Child() {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int st = 0;
        ::waitpid(pid_, &st, 0);
    }
}

void Child::poll() {
    if (pid_ <= 0 || status_) return;
    int st = 0;
    struct rusage usage {};
    if (::wait4(pid_, &st, WNOHANG, &usage) == pid_) {
        status_ = st;
        max_rss_kb_ = usage.ru_maxrss;
    }
}

bool Child::running() {
    poll();
    return pid_ > 0 && !status_;
}

std::optional<int> Child::wait_for(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        poll();
        if (status_) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!status_) return std::nullopt;
    return WIFEXITED(*status_) ? std::optional<int>(WEXITSTATUS(*status_)) : std::optional<int>(-1);
}

std::string Child::out() const { return output_dir_ ? read_file(*output_dir_ + "/out") : std::string(); }
std::string Child::err() const { return output_dir_ ? read_file(*output_dir_ + "/err") : std::string(); }

}  // namespace testutil
