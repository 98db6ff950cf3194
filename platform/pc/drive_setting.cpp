// Drive C: as the environment names it.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "drive.h"
#include "platform/dos_constants.h"
#include "platform/machine.h"

namespace platform {
namespace {

// Resolves symbolic links, "." and ".." into an absolute path; "" stands for failure.
std::string RealPath(const char* path) {
    // Given a null buffer, realpath allocates the result itself, so it is copied and then freed
    // here.
    char* resolved = realpath(path, nullptr);
    if (resolved == nullptr) return "";
    std::string result(resolved);
    std::free(resolved);
    return result;
}

}  // namespace

bool DriveFromEnvironment(std::string& driveRoot, std::string& message) {
    const char* setting = std::getenv("PLOVER_DRIVE");
    // An empty setting counts as unset, since realpath fails on an empty path.
    if (setting == nullptr || setting[0] == '\0') setting = "/";
    driveRoot = RealPath(setting);
    struct stat status {};
    // The empty test comes first so that a failed realpath skips stat, which would replace its
    // errno.
    if (driveRoot.empty() || stat(driveRoot.c_str(), &status) != 0) {
        message = std::string("drive C: (PLOVER_DRIVE=") + setting +
                  ") is not a directory: " + std::strerror(errno);
        return false;
    }
    // stat succeeded here, so errno has no reason to add to the message.
    if (!S_ISDIR(status.st_mode)) {
        message = std::string("drive C: (PLOVER_DRIVE=") + setting + ") is not a directory";
        return false;
    }
    const std::string current = RealPath(".");
    // "/" is tested apart because it already ends in the separator: in "/home", index 1 is 'h'.
    // Elsewhere the separator test keeps "/srv/dos2" out of "/srv/dos": index 8 is '2'.
    const bool inside =
        driveRoot == "/" || current == driveRoot ||
        (current.size() > driveRoot.size() &&
         current.compare(0, driveRoot.size(), driveRoot) == 0 && current[driveRoot.size()] == '/');
    if (!inside) {
        message = "the current directory " + (current.empty() ? "(unknown)" : current) +
                  " lies outside drive C: (" + driveRoot + ")";
        return false;
    }
    return true;
}

bool StartDirectoryFits(std::string& message) {
    std::string dosPath;
    const bool named = DosNamesOf(CurrentComponents(), dosPath);
    // One more for the leading backslash: 63 characters make 64 and fit, 64 make 65 and are
    // refused.
    const std::size_t length = dosPath.size() + 1;
    if (named && length > dos::kLongestPath) {
        message = "the current directory " + RealPath(".") +
                  " lies too deep in drive C: (its DOS path C:\\" + dosPath + " has " +
                  std::to_string(length) + " characters; DOS allows " +
                  std::to_string(dos::kLongestPath) + ")";
        return false;
    }
    return true;
}

}  // namespace platform
