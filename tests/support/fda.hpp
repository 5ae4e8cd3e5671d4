// The test-only seam that makes the Full Disk Access probe meet a chosen
// error when it opens ~/.Trash. No Linux error stands for refused access, so
// the probe's "missing" answer is reachable only through it. Linking this
// into a test executable defines vorlix_test_trash_errno, the hook that
// src/engine/scan.cpp references weakly; the product defines it nowhere.
#pragma once

namespace testutil {

// While alive, every access probe fails to open ~/.Trash with `err`.
class TrashRefusal {
public:
    explicit TrashRefusal(int err);
    ~TrashRefusal();
    TrashRefusal(const TrashRefusal&) = delete;
    TrashRefusal& operator=(const TrashRefusal&) = delete;

private:
    int previous_;
};

}  // namespace testutil
