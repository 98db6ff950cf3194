// What a question asked about is what is changed after it (services/held_entries.h).
#include "services/held_entries.h"

#include "platform/dos_constants.h"
#include "services/dos_frame.h"

namespace services {

// Changes a directory through an open handle rather than its name, and deletes a file only by its
// identity. A handle comes from HoldDirectory or HoldMadeDirectory, serves the enter, empty and
// drop calls, and ends in ReleaseDirectory; 0 means none. Functions that build an ErrorTrap clear
// the shared error number on entry, so a caller must read it before the next such call.
uint16_t HoldDirectory(const std::string& name) {
    ErrorTrap trap;
    if (!ConvertName(name, PathBuffer())) return 0;
    uint16_t handle = 0;
    platform::DosResult result = platform::DosOpenDirectory(PathBuffer(), false, handle);
    // A critical error has already been recorded here, so the DOS result is not recorded on top of
    // it.
    if (trap.Sprung()) return 0;
    if (result.failed) {
        RecordFailure(result.error);
        return 0;
    }
    return handle;
}

uint16_t HoldMadeDirectory() {
    ErrorTrap trap;
    uint16_t handle = 0;
    platform::DosResult result = platform::DosOpenMadeDirectory(handle);
    if (trap.Sprung()) return 0;
    if (result.failed) {
        RecordFailure(result.error);
        return 0;
    }
    return handle;
}

// Accepts the 0 of a failed hold, and builds no ErrorTrap, so an earlier error number is not
// cleared.
void ReleaseDirectory(uint16_t handle) {
    if (handle != 0) platform::DosCloseDirectory(handle);
}

void EnterHeldDirectory(uint16_t handle) {
    ErrorTrap trap;
    platform::DosResult result = platform::DosEnterOpenDirectory(handle);
    if (trap.Sprung()) return;
    if (result.failed) RecordFailure(result.error);
}

void EmptyHeldDirectory(uint16_t handle) {
    ErrorTrap trap;
    // The callback ignores each result it is handed and turns false only after a critical error.
    platform::DosResult result =
        platform::DosDeleteFoundIn(handle, "*.*", dos::kHidden | dos::kSystem,
                                   [&](const platform::DosResult&) { return !trap.Sprung(); });
    if (trap.Sprung()) return;
    // File not found means there was nothing to delete, which counts as success.
    if (result.failed && result.error != dos::kFileNotFound) RecordFailure(result.error);
}

void DropHeldDirectory(uint16_t handle) {
    ErrorTrap trap;
    platform::DosResult result = platform::DosRemoveOpenDirectory(handle);
    if (trap.Sprung()) return;
    if (result.failed) RecordFailure(result.error);
}

// An identity that cannot be read gives false, with no failure recorded here.
bool HeldDirectoryIs(uint16_t handle, const platform::HostIdentity& identity) {
    platform::HostIdentity held;
    return !platform::DosDirectoryIdentity(handle, held).failed && held == identity;
}

bool EntryIdentity(const std::string& name, platform::HostIdentity& identity) {
    ErrorTrap trap;
    if (!ConvertName(name, PathBuffer())) return false;
    platform::DosResult result = platform::DosEntryIdentity(PathBuffer(), identity);
    if (trap.Sprung()) return false;
    if (result.failed) RecordFailure(result.error);
    return !result.failed;
}

void EraseFileIf(const std::string& name, const platform::HostIdentity& identity) {
    ErrorTrap trap;
    if (!ConvertName(name, PathBuffer())) return;
    platform::DosResult result = platform::DosDeleteFileIf(PathBuffer(), identity);
    if (trap.Sprung()) return;
    if (result.failed) RecordFailure(result.error);
}

}  // namespace services
