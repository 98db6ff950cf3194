/*
 * Turns the command line into settings and runs one listing, test or extraction with them, ending
 * the process with the result as its exit code. TakeUnzipArguments comes first and fills the
 * shared state; only when it returns -1 is there a name for RunUnzip to work on. RunUnzip resolves
 * that name to a host path, hands the extractor a request whose callbacks ask for the password and
 * print through the one shared console, and finishes in End or EndBySignal instead of returning to
 * its caller.
 */
#include "extractor/unzip_program.h"

#include <getopt.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

constexpr char kUsage[] = "Usage: plover-unzip [-l | -t] NAME (plover-unzip --help tells more)\n";

constexpr char kHelp[] =
    "Usage: plover-unzip [OPTION] NAME\n"
    "\n"
    "Extracts every file of the ZIP archive NAME into the current directory. Stored\n"
    "directory parts are dropped, so all files land in the current directory itself;\n"
    "directory entries and symbolic links are skipped, and a file that exists already is\n"
    "never overwritten. File times are restored, and so are the permission bits that Unix\n"
    "archivers store (masked by the umask; never setuid, setgid or sticky). \".ZIP\" is\n"
    "supplied when NAME has no extension. The password of an encrypted archive is asked\n"
    "once; it is tried as UTF-8 and as code page 437. An archive that can be read in\n"
    "two ways, whose headers disagree or whose members overlap (a zip bomb) is refused\n"
    "as damaged, and nothing is written.\n"
    "\n"
    "NAME is either\n"
    "  a host path, when it holds a \"/\" (\"./GAMES.ZIP\", \"/home/me/archive\"), or\n"
    "  a DOS name on drive C: (\"GAMES\", \"..\\ARCHIVES\\GAMES.ZIP\", \"LONGNA~1.ZIP\"),\n"
    "  found whatever its case, through the short names as well.\n"
    "\n"
    "Options:\n"
    "  -l, --list     list the members (size, method, date, time, name); write nothing\n"
    "  -t, --test     read every member and check its CRC or authentication code;\n"
    "                 write nothing; \"OK\" for each sound member\n"
    "  -h, --help     show this help and end\n"
    "      --version  show the version and end\n"
    "  --             ends the options (for a NAME that begins with \"-\")\n"
    "\n"
    "Ctrl+C stops an extraction (\"Extraction interrupted\"); the file being written is\n"
    "removed.\n"
    "\n"
    "Exit code: 0 when every file was extracted (or, with -t, is sound; with -l, the\n"
    "archive was listed), 1 when some file was not (it exists already, a wrong or no\n"
    "password, damaged ...; its line says why), 2 when none was, or the archive cannot\n"
    "be found or read, or is damaged as a whole.\n";

// Written by the argument scan and read by the run. It lives at namespace scope because the
// request's callbacks receive no context of their own and reach the console through it.
struct UnzipState {
    Mode mode = Mode::Extract;
    bool list = false;
    std::string name;
    Console console{stdout, false, 0, 0};
};
UnzipState unzip;

// Leaves the caller's password untouched unless one was given. The keys deliver code page 437
// bytes, so the text is converted to UTF-8 only once it is complete.
bool AskPassword(std::string& password) {
    PrintLine(unzip.console, "The archive is encrypted.");
    std::fputs("Password: ", unzip.console.out);
    // The prompt has no line end, so without the flush it could stay in the buffer while the key
    // loop waits.
    std::fflush(unzip.console.out);
    bool given = false;
    std::string typed;
    try {
        given = ReadPasswordFromKeys(typed);
    } catch (...) {
        // The input ended while the password was asked: none is given.
        given = false;
    }
    // The key loop echoes nothing, not even Enter, so the prompt's line is ended here whatever the
    // outcome.
    std::fputc('\n', unzip.console.out);
    if (given) password = platform::Cp437ToUtf8(typed);
    return given;
}

// The cast keeps only the low eight bits, so 256 would end as 0; RunUnzip therefore sorts out the
// signal codes before it calls this.
[[noreturn]] void End(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    platform::EndProgram(static_cast<uint8_t>(code));
}

// Standard output is flushed before the message goes to standard error, which keeps the lines in
// order when both lead to the same place.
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

// Returns -1 when the run should go on, otherwise the exit code to end with.
int TakeUnzipArguments(int argc, char** argv) {
    static const option kOptions[] = {
        {"list", no_argument, nullptr, 'l'},
        {"test", no_argument, nullptr, 't'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    // getopt keeps its position in a global, so the scan is set to the first argument; its own
    // messages are turned off because the default case below prints one.
    optind = 1;
    opterr = 0;
    for (;;) {
        // The leading "+" stops the scan at the first argument that is no option. For "NAME -l"
        // optind stays 1 while argc is 3, so the check after the loop refuses it.
        const int option = getopt_long(argc, argv, "+lth", kOptions, nullptr);
        if (option == -1) break;
        switch (option) {
            case 'l':
                unzip.list = true;
                break;
            case 't':
                unzip.mode = Mode::Test;
                break;
            case 'h':
                std::fputs(kHelp, stdout);
                return kAllExtracted;
            case 'V':
                std::fputs("plover-unzip (Plover) " PLOVER_VERSION "\n", stdout);
                return kAllExtracted;
            default: {
                // optopt holds the letter of an unknown short option, so "-lx" is reported as
                // "-x". It is 0 for an unknown long one, whose whole text is the argument getopt
                // has just passed.
                const std::string wrong = optopt != 0 ? std::string("-") + static_cast<char>(optopt)
                                                      : std::string(argv[optind - 1]);
                std::fprintf(stderr, "%s: unknown option %s\n%s", kProgram, wrong.c_str(), kUsage);
                return kArchiveUnusable;
            }
        }
    }
    // The count is compared first: with no name left, argv[optind] is the null pointer that ends
    // argv and must not be read.
    if (optind + 1 != argc || argv[optind][0] == '\0' || (unzip.list && unzip.mode == Mode::Test)) {
        std::fputs(kUsage, stderr);
        return kArchiveUnusable;
    }
    unzip.name = argv[optind];
    return -1;
}

// Enter gives true even for an empty password. An exception from the key wait passes through to
// AskPassword, which takes it as no password given.
bool ReadPasswordFromKeys(std::string& password) {
    password.clear();
    for (;;) {
        const platform::BiosKey key = platform::KeyboardWait();
        switch (key.character) {
            case dos::kEnter:
            case dos::kLineFeed:
                return true;
            case dos::kEscape:
            // Ctrl+C is a key here, not a signal: it only declines the password, and the run goes
            // on, with encrypted members marked as lacking one.
            case dos::kCtrlC:
                password.clear();
                return false;
            case dos::kBackspace:
                // One byte is one character in code page 437, so dropping the last byte removes
                // exactly one typed character.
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
    unzip.console = Console{stdout, isatty(STDOUT_FILENO) != 0, 0, 0};
    Request request;
    request.mode = unzip.mode;
    const std::string& name = unzip.name;
    if (name.find('/') != std::string::npos) {
        request.archivePath = HostArchivePath(name);
    } else {
        // The extension is added before the lookup, so "GAMES" is searched for, and reported if
        // absent, as "GAMES.ZIP".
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
    // A code above the base carries the signal's number as the difference: base plus 2 gives 2,
    // which is SIGINT.
    if (code > kInterruptedBase) EndBySignal(code - kInterruptedBase);
    End(code);
}

}  // namespace extractor
