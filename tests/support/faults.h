// The faults tests inject at the platform boundary.
#ifndef PLOVER_TESTS_SUPPORT_FAULTS_H
#define PLOVER_TESTS_SUPPORT_FAULTS_H

#include <cstdint>

#include "platform/test_hooks.h"

namespace testing_support {

inline platform::Fault DosError(uint16_t code) {
    return platform::Fault{platform::Fault::Kind::DosError, code, 0};
}
inline platform::Fault Critical(uint16_t code, uint16_t extended = 0) {
    return platform::Fault{platform::Fault::Kind::CriticalError, code, extended};
}
// A write that stores only `stored` bytes: a full disk.
inline platform::Fault ShortWrite(uint16_t stored) {
    return platform::Fault{platform::Fault::Kind::ShortWrite, stored, 0};
}

}  // namespace testing_support

#endif
