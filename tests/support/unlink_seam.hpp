// The test-only seam around the engine's removals by name: linking this into
// a test executable defines vorlix_test_around_unlink, the hook that
// src/engine/remove.cpp references weakly; the product defines it nowhere.
// With it a test exchanges, links or renames names at the exact unlinkat
// that a removal proof must then see through.
#pragma once

#include <functional>
#include <string>

namespace testutil {

// While alive, `before` runs right before and `after` right after every
// unlinkat the engine makes, with the directory descriptor, the name and
// whether a directory is removed. One at a time per process; the hooks run
// on the thread that removes.
class AroundUnlink {
public:
    using Hook = std::function<void(int dir, const std::string& name, bool remove_dir)>;
    explicit AroundUnlink(Hook before, Hook after = {});
    ~AroundUnlink();
    AroundUnlink(const AroundUnlink&) = delete;
    AroundUnlink& operator=(const AroundUnlink&) = delete;

private:
    friend void run_unlink_hook(int dir, const char* name, bool remove_dir, bool done);
    Hook before_;
    Hook after_;
};

}  // namespace testutil
