// The test-only seam that makes the engine's stat conversion report chosen
// entries as dataless (not downloaded), which no Linux file ever is.
// Linking this into a test executable defines vorlix_test_is_dataless, the
// hook that src/engine/sys.cpp references weakly; the product defines it
// nowhere.
#pragma once

#include <cstdint>
#include <string>

namespace testutil {

// While alive, every stat of the entry (by device and inode) carries
// SF_DATALESS. Safe to use from several threads.
class DatalessMark {
public:
    // The entry at `path` itself (links are not followed); throws
    // std::runtime_error when it cannot be examined.
    explicit DatalessMark(const std::string& path);
    DatalessMark(std::uint64_t dev, std::uint64_t ino);
    ~DatalessMark();
    DatalessMark(const DatalessMark&) = delete;
    DatalessMark& operator=(const DatalessMark&) = delete;

private:
    std::uint64_t dev_;
    std::uint64_t ino_;
};

}  // namespace testutil
