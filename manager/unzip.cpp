#include "manager/unzip.h"

#include "manager/manager_state.h"
#include "manager/startup.h"
#include "platform/pc.h"
#include "services/dos_frame.h"
#include "services/file_changes.h"
#include "services/held_entries.h"
#include "services/names.h"
#include "services/same_file.h"
#include "services/screen.h"

namespace manager {
namespace {

constexpr char kWait[] = "Wait...";
constexpr int kWaitBlanks = 60;
constexpr char kAlreadyExists[] = "Subdirectory already exists.  Delete?";
constexpr int16_t kAnswerColumn = 45;
constexpr char kBatchName[] = "SHELL.BAT";
constexpr char kUserCommandsName[] = "\\SHELL.RUN";
constexpr uint8_t kHandOffExitCode = 1;
constexpr uint8_t kFailureExitCode = 255;
constexpr uint8_t kSomeNotExtracted = 1;  // the extractor's exit codes
constexpr uint8_t kNoneExtracted = 2;

// The error report of an unexpected failure: the program ends with exit code 255.
[[noreturn]] void FailWith(const std::string& report) {
    ShowAndWait(report + "  Press any key.");
    ClearScreenAndEnd(kFailureExitCode);
}

std::string DosError(const platform::DosResult& result) {
    return " (DOS error " + std::to_string(result.error) + ").";
}

enum class Subdirectory {
    Ready,     // made, or made anew after the answer Y
    Kept,      // it exists and the user answered N
    Unusable,  // something other than a directory is in the way, or it cannot be made
};

// Makes the subdirectory, asking first when a directory of that name exists; `held` is the
// directory to extract into, held open from its making (or from before the question), so that
// what is emptied, entered and handed to the batch is that directory, whatever another user puts
// under its name meanwhile. `made` tells whether this run made it.
Subdirectory PrepareSubdirectory(const std::string& path, const std::string& subdirectory,
                                 bool& made, uint16_t& held) {
    held = 0;
    services::NewDirectory(path);
    made = !services::ServiceFailed();
    if (made) {
        held = services::HoldMadeDirectory();
        return held != 0 ? Subdirectory::Ready : Subdirectory::Unusable;
    }
    // Only a directory of that name gets the question; anything else in the way (a plain file,
    // a directory that cannot be written, a symbolic link to a directory elsewhere) leaves the
    // user's files alone.
    if (services::CountSubdirectories(path) <= 0 || !services::RealDirectory(path)) {
        return Subdirectory::Unusable;
    }
    held = services::HoldDirectory(subdirectory);
    if (held == 0) return Subdirectory::Unusable;
    WriteAt(24, 6, kAlreadyExists, QuestionAttribute());
    char answer = AskYesNo(kAnswerColumn);
    bool dropped = false;
    if (answer == 'Y') {
        services::EmptyHeldDirectory(held);
        services::DropHeldDirectory(held);
        dropped = !services::ServiceFailed();
    }
    services::NewDirectory(path);
    made = !services::ServiceFailed();
    if (answer != 'Y' || dropped || made) {
        // Kept; or the directory emptied is gone, and the new one is held in its place.
        services::ReleaseDirectory(held);
        held = 0;
        if (answer != 'Y') return Subdirectory::Kept;
        if (made) held = services::HoldMadeDirectory();
        if (held == 0) return Subdirectory::Unusable;
    }
    return Subdirectory::Ready;
}

}  // namespace

std::string JoinUserCommands(const std::vector<std::string>& lines) {
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) joined += '\r';
        joined += lines[i];
    }
    return joined;
}

std::vector<std::string> ShellBatchLines(const std::string& drive, const std::string& listDirectory,
                                         const std::string& subdirectory,
                                         const std::string& userCommands) {
    return {
        "@ECHO OFF",
        "CD " + subdirectory,
        userCommands,
        drive + ":",
        "CD" + listDirectory,
        "CLS",
        "ECHO The subdirecory and files in " + listDirectory + "\\" + subdirectory,
        "ECHO are about to be deleted",
        "DEL " + subdirectory,
        "RD " + subdirectory + ">NUL",
        "PLOVER",
    };
}

void EmptyDirectory(const std::string& subdirectory) {
    // Never through a symbolic link: the directory it leads to is not the one made here.
    const uint16_t held = services::HoldDirectory(subdirectory);
    if (held == 0) return;
    services::EmptyHeldDirectory(held);
    services::ReleaseDirectory(held);
}

void Unzip() {
    using services::MakeAttribute;
    ManagerState& m = Manager();
    WriteAt(24, 6, kWait + std::string(kWaitBlanks, ' '),
            MakeAttribute(3, 7) + MakeAttribute(16, 16));
    m.ListDirectory = services::CurrentDirectoryOf(CurrentDriveLetter());
    const std::string subdirectory = m.ZipBase;
    const std::string path = m.ListDirectory + "\\" + subdirectory;

    bool made = false;
    uint16_t held = 0;
    switch (PrepareSubdirectory(path, subdirectory, made, held)) {
        case Subdirectory::Ready:
            break;
        case Subdirectory::Kept:
            return;
        case Subdirectory::Unusable:
            ShowAndWait("Cannot make the subdirectory " + subdirectory + ".  Press any key.");
            return;
    }
    // The directory made (or kept after the question) itself, not whatever its name leads to by
    // now: the extractor writes into the current directory, the batch is told which one it is.
    services::EnterHeldDirectory(held);
    if (services::ServiceFailed()) {
        // Extracting here instead would put the archive's files among the user's own, and the
        // batch would delete by that name.
        if (made) services::DropHeldDirectory(held);
        services::ReleaseDirectory(held);
        ShowAndWait("Cannot enter the subdirectory " + subdirectory + ".  Press any key.");
        return;
    }

    services::BlankArea(1, 1, 25, 80, MakeAttribute(1, 7));
    platform::DosResult run = platform::RunCommandLine("PKUNZIP ..\\" + subdirectory);
    if (run.failed) FailWith("The command interpreter cannot be started" + DosError(run));
    // An extraction that failed, in part or as a whole, keeps its lines on the screen until a
    // key, so that a damaged archive does not look like an empty one.
    const uint8_t extracted = platform::DosReturnCode();
    if (extracted == kSomeNotExtracted || extracted == kNoneExtracted) {
        platform::RunCommandLine("PAUSE");
    }
    services::EnterDirectory(m.ListDirectory);

    std::vector<std::string> lines;
    platform::DosResult read =
        platform::ReadTextLines((m.StartDirectory + kUserCommandsName).c_str(), lines);
    if (read.failed) FailWith("SHELL.RUN cannot be read" + DosError(read));
    const std::vector<std::string> batch = ShellBatchLines(CurrentDriveLetter(), m.ListDirectory,
                                                           subdirectory, JoinUserCommands(lines));
    platform::DosResult written = platform::WriteTextLines(kBatchName, batch);
    if (written.failed) FailWith("SHELL.BAT cannot be written" + DosError(written));
    platform::DosResult handedOff =
        platform::HandOffBatch(kBatchName, batch, subdirectory.c_str(), held);
    services::ReleaseDirectory(held);
    if (handedOff.failed)
        FailWith("SHELL.BAT cannot be handed to the launcher" + DosError(handedOff));
    ClearScreenAndEnd(kHandOffExitCode);
}

}  // namespace manager
