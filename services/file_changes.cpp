// File and directory changes (services/file_changes.h).
#include "services/file_changes.h"

#include <algorithm>
#include <array>

#include "platform/dos_constants.h"
#include "platform/pc.h"
#include "services/dos_frame.h"

namespace services {
namespace {

constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kReadOnlyBit = 0x01;
// The largest count one DOS read or write moves.
constexpr std::size_t kLargestTransfer = 0xFFFF;

// Stages of DuplicateFile.
constexpr int16_t kNothingDone = 0;
constexpr int16_t kSourcePhase = 1;
constexpr int16_t kDestinationPhase = 2;
constexpr int16_t kDiskFullStage = 3;

// The one DOS call of EnterDirectory, DropDirectory and EraseFile.
using PathCall = platform::DosResult (*)(const char*);

void RunPathCall(const std::string& path, PathCall call) {
    ErrorTrap trap;
    if (!ConvertName(path, PathBuffer())) return;
    platform::DosResult result = call(PathBuffer());
    if (trap.Sprung()) return;
    if (result.failed) RecordFailure(result.error);
}

// A refusal with "access denied" when creating `name`, looked at closer through its
// attributes: none to be had means the directory is full; a read-only entry is read-only;
// otherwise the refusal stays. False when a critical error was recorded meanwhile.
bool RefineCreateRefusal(ErrorTrap& trap, const char* name, uint16_t& code) {
    uint16_t attributes = 0;
    platform::DosResult result = platform::DosGetAttributes(name, attributes);
    if (trap.Sprung()) return false;
    if (result.failed) {
        code = kDirectoryFull;
    } else if ((attributes & kReadOnlyBit) != 0) {
        code = kReadOnly;
    }
    return true;
}

}  // namespace

void EnterDirectory(const std::string& path) {
    RunPathCall(path, &platform::DosChangeDirectory);
}

void DropDirectory(const std::string& path) {
    RunPathCall(path, &platform::DosRemoveDirectory);
}

void EraseFile(const std::string& name) {
    RunPathCall(name, &platform::DosDeleteFile);
}

void NewDirectory(const std::string& path) {
    ErrorTrap trap;
    if (!ConvertName(path, PathBuffer())) return;
    platform::DosResult result = platform::DosMakeDirectory(PathBuffer());
    if (trap.Sprung() || !result.failed) return;
    uint16_t code = result.error;
    if (code == kAccessDenied && !RefineCreateRefusal(trap, PathBuffer(), code)) return;
    RecordFailure(code);
}

// DOS refuses to rename onto an existing entry; the refusal reads "access denied", and when the
// old name is there to be read, the new name is what stood in the way.
void RenameEntry(const std::string& oldName, const std::string& newName) {
    ErrorTrap trap;
    std::array<char, dos::kLongestName + 1> secondName{};
    if (!ConvertName(oldName, PathBuffer()) || !ConvertName(newName, secondName.data())) return;
    platform::DosResult result = platform::DosRename(PathBuffer(), secondName.data());
    if (trap.Sprung() || !result.failed) return;
    uint16_t code = result.error;
    if (code == kAccessDenied) {
        uint16_t attributes = 0;
        platform::DosResult old = platform::DosGetAttributes(PathBuffer(), attributes);
        if (trap.Sprung()) return;
        if (!old.failed) code = kNameExists;
    }
    RecordFailure(code);
}

// A copy ends in one of three ways. Finished: every byte read was written, the source's date
// and time are on the copy. Failed without a critical error in the middle of the copy (disk
// full, a read or write refused): the partial copy is deleted, so that no half file passes for
// the whole. Stopped by a critical error: the partial copy is closed and kept. Every failure,
// also one of the date and time or of a close, leaves an error number, so a caller that deletes
// the source after a copy can tell that it must not.
int16_t DuplicateFile(const std::string& source, const std::string& destination,
                      std::string& buffer, int16_t& stage, bool onlyNew) {
    ErrorTrap trap;
    platform::DosFlushTypeAhead();
    stage = kNothingDone;
    bool sourceOpen = false;
    bool destinationOpen = false;
    uint16_t sourceHandle = 0;
    uint16_t destinationHandle = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    platform::HostIdentity copyIdentity;
    bool copyKnown = false;
    // Names go into the buffer's first bytes while a file is opened or created.
    char* names = buffer.data();
    uint8_t* bytes = reinterpret_cast<uint8_t*>(buffer.data());
    const uint16_t chunk = static_cast<uint16_t>(std::min(buffer.size(), kLargestTransfer));

    if (buffer.size() <= dos::kLongestName) {
        RecordFailure(kTextTooShort);
        return stage;
    }

    do {
        stage = kSourcePhase;
        if (!ConvertName(source, names)) break;
        platform::DosResult result = platform::DosOpenFile(names, 0, sourceHandle);
        if (trap.Sprung()) break;
        if (result.failed) {
            RecordFailure(result.error);
            break;
        }
        sourceOpen = true;
        result = platform::DosGetFileTime(sourceHandle, time, date);
        if (trap.Sprung()) break;
        if (result.failed) {
            RecordFailure(result.error);
            break;
        }

        stage = kDestinationPhase;
        if (!ConvertName(destination, names)) break;
        result = onlyNew ? platform::DosCreateNewFile(names, 0, destinationHandle)
                         : platform::DosCreateFile(names, 0, destinationHandle);
        if (trap.Sprung()) break;
        if (result.failed) {
            uint16_t code = result.error;
            if (code == kAccessDenied && !RefineCreateRefusal(trap, names, code)) break;
            RecordFailure(code);
            break;
        }
        destinationOpen = true;
        // The partial copy deleted after a full disk is this file, not another one put under
        // its name meanwhile.
        copyKnown = !platform::DosHandleIdentity(destinationHandle, copyIdentity).failed;

        for (;;) {
            uint16_t got = 0;
            result = platform::DosReadFile(sourceHandle, bytes, chunk, got);
            if (trap.Sprung()) break;
            if (result.failed) {
                RecordFailure(result.error);
                stage = kDiskFullStage;
                break;
            }
            if (got == 0) {
                result = platform::DosSetFileTime(destinationHandle, time, date);
                if (trap.Sprung()) break;
                if (result.failed) RecordFailure(result.error);
                break;
            }
            uint16_t written = 0;
            result = platform::DosWriteFile(destinationHandle, bytes, got, written);
            if (trap.Sprung()) break;
            if (result.failed || written < got) {
                RecordFailure(result.failed ? result.error : kDiskFull);
                stage = kDiskFullStage;
                break;
            }
        }
    } while (false);

    // Clean-up. Each file is marked closed before its close, so that nothing is closed twice;
    // a critical error here is recorded and the clean-up goes on with its next step.
    if (sourceOpen) {
        if (destinationOpen) {
            destinationOpen = false;
            platform::DosResult closed = platform::DosCloseFile(destinationHandle);
            if (!trap.Sprung() && closed.failed && !ServiceFailed()) RecordFailure(closed.error);
        }
        if (stage == kDiskFullStage) {
            stage = kDestinationPhase;
            if (ConvertName(destination, PathBuffer())) {
                if (copyKnown) {
                    platform::DosDeleteFileIf(PathBuffer(), copyIdentity);
                } else {
                    platform::DosDeleteFile(PathBuffer());
                }
                trap.Sprung();
            }
        }
        sourceOpen = false;
        platform::DosCloseFile(sourceHandle);
        trap.Sprung();
    }
    return stage;
}

}  // namespace services
