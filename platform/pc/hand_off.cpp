// Hand-offs: what a program of the chain tells the launcher that started it (the hand-off file
// and what it holds are the chain's, platform/chain.h), and the host programs a program of the
// emulated PC starts.
#include <csignal>
#include <string>
#include <vector>

#include "drive.h"
#include "internal.h"
#include "platform/chain.h"
#include "platform/dos_constants.h"
#include "platform/pc.h"
#include "platform/process.h"
#include "platform/signals.h"

extern char** environ;

namespace platform {
namespace {

// This process's environment, with the drive it uses and PWD naming the current directory as
// the drive reached it, for the programs it starts (the interpreter runs on the same drive C:).
std::vector<std::string> HostEnvironment() {
    std::vector<std::string> environment;
    for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
        std::string_view text = *variable;
        if (text.rfind("PLOVER_DRIVE=", 0) == 0 || text.rfind("PWD=", 0) == 0) continue;
        environment.emplace_back(text);
    }
    environment.push_back("PLOVER_DRIVE=" + DriveRootHost());
    environment.push_back("PWD=" + HostPathOf(CurrentComponents()));
    return environment;
}

}  // namespace

bool LauncherWaiting() {
    return HandOffFile() != nullptr;
}

DosResult HandOffBatch(const char* dosName, const std::vector<std::string>& lines,
                       const char* subdirectory, uint16_t directory) {
    if (!LauncherWaiting()) {
        NoteBatchHandedOff();
        return DosResult{};
    }
    Resolution where = ResolveDosPath(dosName, FinalPart::Entry);
    if (where.error != 0 || where.hostError != 0 || where.itself || !where.found ||
        where.kind != EntryKind::File) {
        return DosResult{true, dos::kFileNotFound};
    }
    HostIdentity identity;
    if (DosDirectoryIdentity(directory, identity).failed) {
        return DosResult{true, dos::kInvalidHandle};
    }
    BatchHandOff batch;
    batch.batch = where.EntryHost();
    batch.subdirectory = subdirectory;
    batch.device = identity.device;
    batch.inode = identity.inode;
    for (const std::string& line : lines) {
        batch.text += line;
        batch.text += "\r\n";
    }
    if (!WriteBatchHandOff(HandOffFile(), batch)) return DosResult{true, dos::kAccessDenied};
    NoteBatchHandedOff();
    return DosResult{};
}

DosResult HandOffRestart() {
    const char* file = HandOffFile();
    if (file == nullptr || !WriteRestartHandOff(file, HostPathOf(CurrentComponents()))) {
        return DosResult{true, dos::kAccessDenied};
    }
    return DosResult{};
}

int RunHostProgram(const std::string& program, const std::vector<std::string>& arguments,
                   bool discardOutput) {
    SpawnOptions options;
    options.replaceEnvironment = true;
    options.environment = HostEnvironment();
    options.discardOutput = discardOutput;
    options.ownGroup = true;
    SuspendFrontEnd();
    pid_t child = SpawnProgram(program, arguments, options);
    const JobEnd end = child < 0 ? JobEnd{} : FollowJob(child);
    // A signal that ends this program came while the program ran, or the program was ended by
    // the quit key: this program ends the same way, with the terminal still given back.
    if (PendingEnd() != 0) EndBySignal(PendingEnd());
    if (end.signal == SIGQUIT) EndBySignal(SIGQUIT);
    ResumeFrontEnd();
    return end.exitCode;
}

void ReplaceWithHostProgram(const std::string& program, const std::vector<std::string>& arguments) {
    SuspendFrontEnd();
    ReplaceWithProgram(program, arguments, HostEnvironment());
    ResumeFrontEnd();
}

}  // namespace platform
