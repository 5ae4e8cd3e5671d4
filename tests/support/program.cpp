#include "support/program.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace testutil {

Program::Program(const std::string& path, std::vector<std::string> args, std::vector<std::string> env) {
    std::string arg0 = path;
    std::vector<char*> argv{arg0.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // posix_spawn returns once the child has executed the program.
    const int rc = ::posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv.data(), envp.data());
    if (rc != 0) throw std::runtime_error("posix_spawn " + path + ": " + std::strerror(rc));
}

Program::~Program() {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void install_sleep(const std::string& path) {
    namespace fs = std::filesystem;
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file("/bin/sleep", path, fs::copy_options::overwrite_existing);
    fs::permissions(path, fs::perms(0755));
}

}  // namespace testutil
