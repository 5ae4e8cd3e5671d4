#include "support/program.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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
    const int rc = ::posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv.data(), envp.data());
    if (rc != 0) throw std::runtime_error("posix_spawn " + path + ": " + std::strerror(rc));
    // posix_spawn returns once the kernel has begun the exec, which can be
    // before the new image's environment is in place; a listing of the
    // process taken in between would miss it. Wait until /proc shows it.
    if (!env.empty()) wait_for_environment();
}

void Program::wait_for_environment() const {
    const std::string file = "/proc/" + std::to_string(pid_) + "/environ";
    for (int i = 0; i < 5000; ++i) {
        std::ifstream in(file, std::ios::binary);
        const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!got.empty()) return;
        ::usleep(1000);
    }
    throw std::runtime_error("the environment of " + file + " never appeared");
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
