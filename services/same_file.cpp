#include "services/same_file.h"

#include <array>

#include "platform/pc.h"
#include "services/dos_frame.h"

namespace services {

int16_t SameFile(const std::string& first, const std::string& second) {
    ErrorTrap trap;
    std::array<char, 65> secondName{};
    if (!ConvertName(first, PathBuffer()) || !ConvertName(second, secondName.data())) return 0;
    bool same = false;
    platform::DosResult result = platform::DosSameFile(PathBuffer(), secondName.data(), same);
    if (trap.Sprung()) return 0;
    if (result.failed) {
        RecordFailure(result.error);
        return 0;
    }
    return same ? -1 : 0;
}

}  // namespace services
