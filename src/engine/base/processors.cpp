// The processors this process may run on.
#include "engine/base/processors.hpp"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <thread>

namespace engine::base {

unsigned usable_processors() {
    // A mask sized for this many processors is asked for first; a kernel
    // built for more refuses it with EINVAL, and a larger one is tried.
    for (int cpus = 1024; cpus <= 1 << 16; cpus *= 4) {
        cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(cpus));
        if (set == nullptr) break;
        const std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> held(set, [](cpu_set_t* s) { CPU_FREE(s); });
        const std::size_t bytes = CPU_ALLOC_SIZE(static_cast<std::size_t>(cpus));
        CPU_ZERO_S(bytes, set);
        if (::sched_getaffinity(0, bytes, set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT_S(bytes, set)));
        if (errno != EINVAL) break;
    }
    return std::max(1U, std::thread::hardware_concurrency());
}

}  // namespace engine::base
