// The System V shared-memory segments the presenter hands the X server.
// Until a segment is marked for removal it is removed by a lost connection
// (x_errors), so that none outlives the process.
#pragma once

#include <cstddef>

namespace ui::toolkit::x11::shm_segments {

// A segment of `bytes` for the server to read, readable and writable by
// this user only (0600). Until mark() it is removed by a lost connection,
// which may come in the round trip that attaches it. -1 (with errno) when
// none can be made.
int make(std::size_t bytes);
// Marks the segment for removal (it goes with the last detach): once both
// sides are attached, or when the attach failed.
void mark(int id);

// Marks every segment not yet marked: nothing can detach them any more but
// the end of the process, which then removes them. Called by a lost
// connection, on whichever thread found it.
void remove_unmarked();

}  // namespace ui::toolkit::x11::shm_segments
