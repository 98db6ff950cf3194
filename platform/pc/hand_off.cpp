// Hand-offs: what a program of the chain tells the launcher that started it, and the host
// programs a program of the emulated PC starts.
//
// The launcher names its hand-off file in PLOVER_HANDOFF. The manager writes there the host path
// of the SHELL.BAT it has just written, one line; the command interpreter writes "PLOVER" and the
// host directory to start the manager in, a line each. A path that holds a line end could not be
// read back whole, so it is never handed off.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "drive.h"
#include "internal.h"
#include "platform/dos_constants.h"
#include "platform/pc.h"
#include "platform/process.h"
#include "platform/signals.h"

extern char** environ;

namespace platform {
namespace {

const char* HandOffFile() {
    const char* file = std::getenv("PLOVER_HANDOFF");
    return file != nullptr && file[0] != '\0' ? file : nullptr;
}

DosResult WriteHandOff(const std::string& text) {
    const char* file = HandOffFile();
    if (file == nullptr) return DosResult{true, dos::kAccessDenied};
    int descriptor = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0600);
    if (descriptor < 0) return DosResult{true, dos::kAccessDenied};
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t written = write(descriptor, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        done += static_cast<std::size_t>(written);
    }
    bool closed = close(descriptor) == 0;
    if (done == text.size() && closed) return DosResult{};
    // Half a hand-off must not be taken for one.
    if (truncate(file, 0) != 0) unlink(file);
    return DosResult{true, dos::kAccessDenied};
}

bool HoldsLineEnd(const std::string& path) {
    return path.find_first_of("\r\n") != std::string::npos;
}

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

DosResult HandOffBatch(const char* dosName) {
    if (!LauncherWaiting()) {
        NoteBatchHandedOff();
        return DosResult{};
    }
    Resolution where = ResolveDosPath(dosName, FinalPart::Entry);
    if (where.error != 0 || where.hostError != 0 || where.itself || !where.found ||
        where.kind != EntryKind::File) {
        return DosResult{true, dos::kFileNotFound};
    }
    const std::string host = where.EntryHost();
    if (HoldsLineEnd(host)) return DosResult{true, dos::kAccessDenied};
    DosResult written = WriteHandOff(host + "\n");
    if (!written.failed) NoteBatchHandedOff();
    return written;
}

DosResult HandOffRestart() {
    const std::string directory = HostPathOf(CurrentComponents());
    if (HoldsLineEnd(directory)) return DosResult{true, dos::kAccessDenied};
    return WriteHandOff("PLOVER\n" + directory + "\n");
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
