/*
 * Starts a program with posix_spawn, its environment built from this process's plus the given
 * changes, with standard output and error optionally sent to the files "out" and "err" in a
 * directory. The child's state is learned only through poll, which reaps it without blocking and
 * records its status and peak memory; running, wait_for and how_it_is all go through it. With
 * ChildOutput::ShownOnFailure the object owns a temporary directory, and its destructor prints the
 * child's output when the running test has failed. A child not yet reaped is killed and waited for
 * when the object goes.
 */
#include "support/child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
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
    // args points into argv's strings and envp into env's, which both live until posix_spawn
    // returns; each array ends with the null that posix_spawn needs.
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
        // Descriptors 1 and 2 are opened in the child, truncating any output left by an earlier
        // run in the same directory.
        posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    // args[0] is used as the path as given; when the spawn fails, pid_ stays -1 and every other
    // method treats the child as not running.
    if (::posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
}

namespace {

std::unique_ptr<TempDir> dir_for(ChildOutput output) {
    return output == ChildOutput::ShownOnFailure ? std::make_unique<TempDir>("vorlix-child-") : nullptr;
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env_extra, ChildOutput output)
    : Child(argv, env_extra, dir_for(output)) {}

// The delegating constructor spawns with the directory's path first; own_dir_ then takes
// ownership, so the directory lasts as long as the object.
Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env_extra,
             std::unique_ptr<TempDir> own_dir)
    : Child(argv, env_extra, own_dir ? std::optional(own_dir->path()) : std::nullopt) {
    own_dir_ = std::move(own_dir);
    name_ = argv.empty() ? std::string() : std::filesystem::path(argv[0]).filename().string();
}

Child::~Child() {
    // Output is shown only for a directory the object owns, and only while the running test has a
    // failure.
    if (own_dir_ && ::testing::Test::HasFailure()) {
        // The state is taken before any SIGTERM, so the message describes the child as the test
        // left it.
        const std::string state = how_it_is();
        // Asked to end, the program writes out what it still buffered.
        if (running() && ::kill(pid_, SIGTERM) == 0) (void)wait_for(std::chrono::seconds(5));
        std::cout << "\nWhat " << name_ << " (pid " << pid_ << ") printed, the test having failed: " << state
                  << "; its standard output:\n"
                  << out() << "\nits standard error:\n"
                  << err() << std::endl;
    }
    // A child already reaped is left alone; one still running is killed and waited for, so none
    // outlives the object unreaped.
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
    // With WNOHANG, wait4 returns 0 while the child runs, so status and memory are set only once
    // it has ended.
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
    // A normal exit gives its code, such as 3 for exit(3); a death by signal gives -1.
    return WIFEXITED(*status_) ? std::optional<int>(WEXITSTATUS(*status_)) : std::optional<int>(-1);
}

std::string Child::out() const { return output_dir_ ? read_file(*output_dir_ + "/out") : std::string(); }
std::string Child::err() const { return output_dir_ ? read_file(*output_dir_ + "/err") : std::string(); }

std::string Child::how_it_is() {
    poll();
    if (!status_) return "it is still running";
    if (WIFEXITED(*status_)) return "it exited with status " + std::to_string(WEXITSTATUS(*status_));
    // Any other recorded status is reported as stopped.
    if (WIFSIGNALED(*status_)) return "it was ended by signal " + std::to_string(WTERMSIG(*status_));
    return "it stopped";
}

}  // namespace testutil
