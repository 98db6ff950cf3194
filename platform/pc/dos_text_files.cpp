// DOS on drive C: whole text files, read as lines and written with CR LF line ends.
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "dos_calls.h"
#include "platform/dos_constants.h"
#include "platform/text_lines.h"

namespace platform {

using dos::kDiskFull;
using dos::kFileNotFound;

DosResult ReadTextLines(const char* name, std::vector<std::string>& lines) {
    lines.clear();
    DosResult result;
    if (Faulted(DosOp::ReadTextLines, false, result)) return result;
    int descriptor = -1;
    result = OpenHost(name, 0, descriptor);
    if (result.failed) return result;
    std::string data;
    char buffer[65536];
    for (;;) {
        ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            int error = errno;
            close(descriptor);
            return HostFailure(error, kFileNotFound);
        }
        if (got == 0) break;
        data.append(buffer, static_cast<std::size_t>(got));
    }
    close(descriptor);
    lines = SplitTextLines(data);
    return DosResult{};
}

// A file that cannot be written whole is removed, so that no half of it is ever taken for the
// whole (a batch file cut short would run what is left of it).
DosResult WriteTextLines(const char* name, const std::vector<std::string>& lines) {
    DosResult result;
    int shortWrite = -1;
    if (Faulted(DosOp::WriteTextLines, true, result, &shortWrite)) return result;
    int descriptor = -1;
    std::string host;
    result = CreateHost(name, 0, descriptor, host, false);
    if (result.failed) return result;
    std::string data;
    for (const std::string& line : lines) {
        data += line;
        data += "\r\n";
    }
    std::size_t wanted =
        shortWrite >= 0 ? std::min<std::size_t>(data.size(), shortWrite) : data.size();
    std::size_t written = 0;
    int error =
        WriteAll(descriptor, reinterpret_cast<const uint8_t*>(data.data()), wanted, written);
    if (close(descriptor) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error == 0 && written == data.size()) return DosResult{};
    RemoveInDrive(host, 0);
    return error != 0 ? HostFailure(error, kFileNotFound) : Fail(kDiskFull);
}

}  // namespace platform
