// What both front ends of the terminal need of the host besides the terminal itself: a clock
// for the key decoder's timeout, writes that go on until everything is written (both safe to
// call from a signal handler), and the locale in which keys are decoded and text is shown.
#ifndef PLOVER_PLATFORM_TERMINAL_HOST_IO_H
#define PLOVER_PLATFORM_TERMINAL_HOST_IO_H

#include <cstddef>
#include <cstdint>

namespace platform {

// Milliseconds of the monotonic clock.
int64_t NowMs();

// Writes all `length` bytes to `fd`, again after an interrupted write; gives up on an error.
void WriteAll(int fd, const char* bytes, std::size_t length);

// Takes the user's character encoding (LC_CTYPE), so that the letters typed in it arrive as
// such; a locale left unset, or C, is taken as C.UTF-8.
void ChooseLocale();

}  // namespace platform

#endif
