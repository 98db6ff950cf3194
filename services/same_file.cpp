// Whether two names reach one file (services/same_file.h).
#include "services/same_file.h"

#include <array>

#include "platform/dos_constants.h"
#include "platform/pc.h"
#include "services/dos_frame.h"

namespace services {

// Only a name that reaches no file tells that the two differ; every other failure leaves the
// question open, and the answer is then "the same", so that nothing is overwritten on a guess.
int16_t SameFile(const std::string& first, const std::string& second) {
    ErrorTrap trap;
    std::array<char, dos::kLongestName + 1> secondName{};
    if (!ConvertName(first, PathBuffer()) || !ConvertName(second, secondName.data())) return -1;
    bool same = false;
    platform::DosResult result = platform::DosSameFile(PathBuffer(), secondName.data(), same);
    if (trap.Sprung()) return -1;
    if (result.failed) {
        RecordFailure(result.error);
        return result.error == dos::kFileNotFound ? 0 : -1;
    }
    return same ? -1 : 0;
}

bool RealDirectory(const std::string& name) {
    ErrorTrap trap;
    if (!ConvertName(name, PathBuffer())) return false;
    bool real = false;
    platform::DosResult result = platform::DosRealDirectory(PathBuffer(), real);
    if (trap.Sprung()) return false;
    if (result.failed) RecordFailure(result.error);
    return real;
}

}  // namespace services
