// How many processors a pool of the program's own threads may share: the
// ones this process may run on, not the machine's (a process confined to
// two of eight would otherwise start eight threads to take turns on two).
#pragma once

namespace engine::base {

// The processors in this thread's affinity mask, at least 1; the machine's
// count when the mask cannot be read.
unsigned usable_processors();

}  // namespace engine::base
