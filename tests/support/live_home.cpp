#include "support/live_home.hpp"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace testutil {

namespace {

std::string resolved(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> r(::realpath(path.c_str(), nullptr), &std::free);
    if (!r) throw std::runtime_error("realpath " + path);
    return r.get();
}

}  // namespace

LiveHome::LiveHome() : dir_("vorlix-live-") {
    auto a = test_account();
    if (!a) throw std::runtime_error("the unprivileged test account is missing");
    account_ = *a;
    root_ = resolved(dir_.path());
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
            replace_passwd(root_ + "/etc", passwd);
            if (prepare) prepare();
        },
        check);
}

}  // namespace testutil
