// What both front ends of the terminal need of the host besides the terminal itself: a clock
// for the key decoder's timeout, and writes that go on until everything is written. Both are
// safe to call from a signal handler.
#ifndef PLOVER_PLATFORM_TERMINAL_HOST_IO_H
#define PLOVER_PLATFORM_TERMINAL_HOST_IO_H

#include <cstddef>
#include <cstdint>

namespace platform {

// Milliseconds of the monotonic clock.
int64_t NowMs();

// Writes all `length` bytes to `fd`, again after an interrupted write; gives up on an error.
void WriteAll(int fd, const char* bytes, std::size_t length);

}  // namespace platform

#endif
