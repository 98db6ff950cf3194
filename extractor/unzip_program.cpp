#include "extractor/unzip_program.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "extractor/archive_model.h"
#include "extractor/console.h"
#include "extractor/entry_names.h"
#include "extractor/extractor.h"
#include "platform/cp437.h"
#include "platform/dos_constants.h"
#include "platform/pc.h"
#include "platform/signals.h"

namespace extractor {
namespace {

constexpr char kProgram[] = "plover-unzip";
constexpr char kPasswordPrompt[] = "Password: ";

struct UnzipState {
    Mode mode = Mode::Extract;
    bool list = false;
    std::string name;
    Console console{stdout, false, 0, 0};
    int (*columnsOf)(int fd) = nullptr;
};
UnzipState unzip;

bool AskPassword(std::string& password) {
    PrintLine(unzip.console, "The archive is encrypted.");
    std::fflush(unzip.console.out);
    // The prompt and its line end go through DOS console output, which knows that the line is
    // open while the password is asked: an end then finishes it.
    for (const char c : std::string_view(kPasswordPrompt)) {
        platform::ConsoleWriteChar(static_cast<uint8_t>(c));
    }
    bool given = false;
    std::string typed;
    try {
        given = ReadPasswordFromKeys(typed);
    } catch (...) {
        // The input ended while the password was asked: none is given.
        given = false;
    }
    platform::ConsoleWriteChar('\n');
    if (given) password = platform::Cp437ToUtf8(typed);
    return given;
}

[[noreturn]] void End(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    platform::EndProgram(static_cast<uint8_t>(code));
}

void PrintError(const std::string& line) {
    CutProgress(unzip.console);
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
}

// After an ending signal stopped the extraction: Ctrl+C says so; then the program ends by the
// signal, the terminal given back.
[[noreturn]] void EndBySignal(int signal) {
    CutProgress(unzip.console);
    if (signal == SIGINT) PrintLine(unzip.console, "Extraction interrupted");
    std::fflush(stdout);
    std::fflush(stderr);
    platform::EndBySignal(signal);
}

}  // namespace

void SetUnzipCommand(bool list, bool test, const std::string& name) {
    unzip.list = list;
    unzip.mode = test ? Mode::Test : Mode::Extract;
    unzip.name = name;
}

void TakeTerminalColumns(int (*columnsOf)(int fd)) {
    unzip.columnsOf = columnsOf;
}

bool ReadPasswordFromKeys(std::string& password) {
    password.clear();
    for (;;) {
        const platform::BiosKey key = platform::KeyboardWait();
        switch (key.character) {
            case dos::kEnter:
            case dos::kLineFeed:
                return true;
            case dos::kEscape:
            case dos::kCtrlC:
                password.clear();
                return false;
            case dos::kBackspace:
                if (!password.empty()) password.pop_back();
                break;
            case 0:
                break;  // an extended key types nothing
            default:
                password.push_back(static_cast<char>(key.character));
                break;
        }
    }
}

void RunUnzip() {
    // libzip converts the DOS time of an entry with mktime, several times for each member; with
    // TZ unset, glibc checks the zone file again at each conversion, so the zone is named once.
    setenv("TZ", ":/etc/localtime", 0);
    unzip.console = Console{stdout, isatty(STDOUT_FILENO) != 0, 0, 0, unzip.columnsOf};
    Request request;
    request.mode = unzip.mode;
    const std::string& name = unzip.name;
    if (name.find('/') != std::string::npos) {
        request.archivePath = HostArchivePath(name);
    } else {
        const std::string dosName = WithZipExtension(name);
        if (platform::DosHostPath(dosName.c_str(), request.archivePath).failed) {
            PrintError("Archive not found: " + Printable(dosName));
            End(kArchiveUnusable);
        }
    }
    request.askPassword = AskPassword;
    request.printLine = [](const std::string& line) { PrintLine(unzip.console, line); };
    request.printError = PrintError;
    request.showProgress = [](const std::string& file, unsigned percent) {
        ShowProgress(unzip.console, file, percent);
    };
    request.cutProgress = [] { CutProgress(unzip.console); };
    const int code = unzip.list ? List(request) : Extract(request);
    if (code > kInterruptedBase) EndBySignal(code - kInterruptedBase);
    End(code);
}

}  // namespace extractor
