/*
 * Keeps a process-wide multiset of (device, inode) pairs under one mutex: each DatalessMark adds
 * its pair when built and takes one copy away when destroyed, and vorlix_test_is_dataless reports
 * whether any copy is present.
 */
#include "support/dataless.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace {

std::mutex& marks_mutex() {
    static std::mutex m;
    return m;
}

// A multiset, so two marks on the same entry overlap and the end of one leaves the other in force.
std::multiset<std::pair<std::uint64_t, std::uint64_t>>& marks() {
    static std::multiset<std::pair<std::uint64_t, std::uint64_t>> s;
    return s;
}

std::pair<std::uint64_t, std::uint64_t> identity_of(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        throw std::runtime_error("lstat " + path + ": " + std::strerror(errno));
    }
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

extern "C" bool vorlix_test_is_dataless(std::uint64_t dev, std::uint64_t ino) {
    std::lock_guard lock(marks_mutex());
    return marks().count({dev, ino}) > 0;
}

namespace testutil {

DatalessMark::DatalessMark(const std::string& path) : dev_(0), ino_(0) {
    // The identity is taken before locking, so a failing lstat throws with nothing inserted.
    std::tie(dev_, ino_) = identity_of(path);
    std::lock_guard lock(marks_mutex());
    marks().insert({dev_, ino_});
}

DatalessMark::DatalessMark(std::uint64_t dev, std::uint64_t ino) : dev_(dev), ino_(ino) {
    std::lock_guard lock(marks_mutex());
    marks().insert({dev_, ino_});
}

DatalessMark::~DatalessMark() {
    std::lock_guard lock(marks_mutex());
    // Erases one element by iterator; erasing by key would drop every mark of the pair.
    auto it = marks().find({dev_, ino_});
    if (it != marks().end()) marks().erase(it);
}

}  // namespace testutil
