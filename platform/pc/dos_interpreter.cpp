// DOS on drive C: the command interpreter, run for one command line in the current directory.
#include <unistd.h>

#include <cstdlib>

#include "dos_calls.h"
#include "platform/dos_constants.h"
#include "platform/process.h"
#include "short_names.h"

namespace platform {

using dos::kFileNotFound;

namespace {

// COMSPEC names the interpreter on the drive; unset, or naming a COMMAND.COM (which no Linux
// can run), it stands for Plover's own interpreter beside the running program.
std::string InterpreterPath() {
    const char* comspec = std::getenv("COMSPEC");
    if (comspec != nullptr && *comspec != '\0') {
        std::string named(comspec);
        while (!named.empty() && named.back() == ' ') named.pop_back();
        std::size_t cut = named.find_last_of("\\/:");
        std::string last = UpperAscii(cut == std::string::npos ? named : named.substr(cut + 1));
        if (last != "COMMAND.COM") {
            Resolution where = ResolveDosPath(named, FinalPart::Entry);
            if (ResolutionFailed(where) || !where.found || where.kind != EntryKind::File) return "";
            return where.EntryHost();
        }
    }
    return ProgramPath(kInterpreterProgram);
}

}  // namespace

// Runs the interpreter as {path, "/C", line} in the current directory, with the terminal handed
// over for the time, and waits for it; its exit code is kept for DosReturnCode.
DosResult RunCommandLine(const std::string& line) {
    DosResult result;
    if (Faulted(DosOp::RunCommandLine, false, result)) return result;
    const std::string interpreter = InterpreterPath();
    if (interpreter.empty() || access(interpreter.c_str(), X_OK) != 0) return Fail(kFileNotFound);

    const int code = RunHostProgram(interpreter, {interpreter, "/C", line}, false);
    if (code < 0) return Fail(kFileNotFound);
    dos.returnCode = static_cast<uint8_t>(code);
    return DosResult{};
}

uint8_t DosReturnCode() {
    return dos.returnCode;
}

}  // namespace platform
