/*
 * Compares the raw gettid syscall result with getpid on every call; nothing is cached.
 */
#include "platform/main_thread.hpp"

#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

bool on_main_thread() { return ::syscall(SYS_gettid) == ::getpid(); }

}  // namespace platform
