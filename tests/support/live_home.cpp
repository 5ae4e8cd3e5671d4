/*
 * Builds T/home/me and T/etc in a fresh temporary directory and gives the home to the test
 * account; run writes a passwd whose account entry points at that home, then runs the checks in
 * private mounts.
 */
#include "support/live_home.hpp"

#include <unistd.h>

#include <stdexcept>

#include "engine/sys.hpp"

namespace testutil {

LiveHome::LiveHome() : dir_("vorlix-live-") {
    auto a = test_account();
    if (!a) throw std::runtime_error("the unprivileged test account is missing");
    account_ = *a;
    // The root is resolved, so home_ and the passwd line carry a path free of symbolic links.
    const auto root = engine::sys::realpath(dir_.path());
    if (!root) throw std::runtime_error("realpath " + dir_.path());
    root_ = *root;
    home_ = root_ + "/home/me";
    make_dirs(home_);
    make_dirs(root_ + "/etc");
    if (::chown(home_.c_str(), account_.uid, account_.gid) != 0) throw std::runtime_error("chown " + home_);
}

std::string LiveHome::run(const std::function<void(Checks&)>& check, const std::function<void()>& prepare) const {
    const std::string passwd = "root:x:0:0:root:/root:/bin/sh\n" + account_.name + ":x:" +
                               std::to_string(account_.uid) + ":" + std::to_string(account_.gid) + "::" + home_ +
                               ":/usr/sbin/nologin\n";
    return in_private_mounts(
        [&] {
            // The passwd is replaced before prepare, so prepare already sees the account's home
            // here.
            replace_passwd(root_ + "/etc", passwd);
            if (prepare) prepare();
        },
        check);
}

}  // namespace testutil
