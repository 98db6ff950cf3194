// The DOS current directory: the process's current directory, as the last change of directory
// named it on the drive.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "drive.h"

namespace platform {
namespace {

struct CurrentState {
    HostComponents current;       // the current DOS directory
    std::string currentPhysical;  // getcwd() when `current` was last set
};

CurrentState working;

// getcwd(); "" with the host's errno in `error` when it fails (ENOENT: the directory was removed).
std::string PhysicalCurrentDirectory(int* error = nullptr) {
    char* path = getcwd(nullptr, 0);
    if (path == nullptr) {
        if (error != nullptr) *error = errno;
        return std::string();
    }
    std::string result(path);
    std::free(path);
    return result;
}

}  // namespace

void StartCurrentDirectory() {
    working = CurrentState{};
    working.currentPhysical = PhysicalCurrentDirectory();
    HostComponents current;
    if (ComponentsOfHost(working.currentPhysical, current)) working.current = std::move(current);
}

void StopCurrentDirectory() {
    working = CurrentState{};
}

HostComponents CurrentComponents() {
    int error = 0;
    std::string physical = PhysicalCurrentDirectory(&error);
    if (physical.empty() && error == ENOENT) {
        ChangeToNearestExisting(working.current);
        return working.current;
    }
    if (!physical.empty() && physical != working.currentPhysical) {
        // Someone else changed the process's directory: take it as it is, when on the drive.
        HostComponents components;
        if (ComponentsOfHost(physical, components)) {
            working.current = std::move(components);
            working.currentPhysical = physical;
        }
    }
    return working.current;
}

const HostComponents& RememberedComponents() {
    return working.current;
}

bool CurrentDirectoryRemoved() {
    int error = 0;
    return PhysicalCurrentDirectory(&error).empty() && error == ENOENT;
}

int ChangeCurrentDirectory(const HostComponents& components) {
    int directory = OpenInDrive(HostPathOf(components), O_PATH | O_DIRECTORY, 0, true);
    if (directory < 0) return errno;
    const int changed = fchdir(directory);
    const int error = errno;
    close(directory);
    if (changed != 0) return error;
    working.current = components;
    working.currentPhysical = PhysicalCurrentDirectory();
    return 0;
}

int ChangeCurrentDirectoryTo(int descriptor, const HostComponents& components) {
    if (fchdir(descriptor) != 0) return errno;
    working.currentPhysical = PhysicalCurrentDirectory();
    // Named as it was opened while that name still leads to it; else where it lies now.
    struct stat held {};
    struct stat named {};
    HostComponents now;
    if (fstat(descriptor, &held) == 0 && stat(HostPathOf(components).c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
        working.current = components;
    } else if (ComponentsOfHost(working.currentPhysical, now)) {
        working.current = std::move(now);
    } else {
        working.current = components;
    }
    return 0;
}

int ChangeToNearestExisting(HostComponents components) {
    for (;;) {
        int error = ChangeCurrentDirectory(components);
        if (error == 0 || components.empty()) return error;
        components.pop_back();
    }
}

}  // namespace platform
