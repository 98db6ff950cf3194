#include "extractor/unzip_program.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "extractor/archive_file.h"
#include "extractor/console.h"
#include "extractor/entry_names.h"
#include "extractor/extractor.h"
#include "platform/dos_constants.h"
#include "platform/pc.h"

namespace extractor {
namespace {

constexpr char kHelp[] =
    "Usage: plover-unzip NAME\n"
    "\n"
    "Extracts every file of the ZIP archive NAME into the current directory. Stored\n"
    "directory parts are dropped, so all files land in the current directory itself;\n"
    "directory entries and symbolic links are skipped, and a file that exists already is\n"
    "never overwritten. File times are restored. \".ZIP\" is supplied when NAME has no\n"
    "extension. The password of an encrypted archive is asked once.\n"
    "\n"
    "NAME is either\n"
    "  a host path, when it holds a \"/\" (\"./GAMES.ZIP\", \"/home/me/archive\"), or\n"
    "  a DOS name on drive C: (\"GAMES\", \"..\\ARCHIVES\\GAMES.ZIP\", \"LONGNA~1.ZIP\"),\n"
    "  found whatever its case, through the short names as well.\n"
    "\n"
    "Exit code: 0 when every file was extracted or is there already, 1 when some file\n"
    "could not be extracted, 2 when the archive cannot be found or read.\n";

struct UnzipState {
    std::vector<std::string> arguments;
    Console console{stdout, false, 0};
    // An end of the program met while the password was asked (the input ended), carried past
    // the extraction's threads and thrown again once they are done.
    std::exception_ptr endWhileAsking;
};
UnzipState unzip;

bool AskPassword(std::string& password) {
    PrintLine(unzip.console, "The archive is encrypted.");
    std::fputs("Password: ", unzip.console.out);
    std::fflush(unzip.console.out);
    bool given = false;
    try {
        given = ReadPasswordFromKeys(password);
    } catch (...) {
        unzip.endWhileAsking = std::current_exception();
    }
    std::fputc('\n', unzip.console.out);
    return given;
}

[[noreturn]] void End(int code) {
    std::fflush(stdout);
    platform::EndProgram(static_cast<uint8_t>(code));
}

}  // namespace

void TakeUnzipArguments(int argc, char** argv) {
    unzip.arguments.assign(argv + 1, argv + argc);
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
    const std::vector<std::string>& arguments = unzip.arguments;
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::fputs(kHelp, stdout);
        End(kAllExtracted);
    }
    if (arguments.size() != 1 || arguments[0].empty()) {
        std::fputs("Usage: plover-unzip NAME (plover-unzip --help tells more)\n", stderr);
        End(kArchiveUnusable);
    }
    unzip.console = Console{stdout, isatty(STDOUT_FILENO) != 0, 0};
    Request request;
    const std::string& name = arguments[0];
    if (name.find('/') != std::string::npos) {
        request.archivePath = HostArchivePath(name);
    } else {
        const std::string dosName = WithZipExtension(name);
        if (platform::DosHostPath(dosName.c_str(), request.archivePath).failed) {
            PrintLine(unzip.console, "Archive not found: " + Printable(dosName));
            End(kArchiveUnusable);
        }
    }
    request.askPassword = AskPassword;
    request.printLine = [](const std::string& line) { PrintLine(unzip.console, line); };
    request.showProgress = [](const std::string& file, unsigned percent) {
        ShowProgress(unzip.console, file, percent);
    };
    const int code = Extract(request);
    std::fflush(stdout);
    if (unzip.endWhileAsking) std::rethrow_exception(unzip.endWhileAsking);
    End(code);
}

}  // namespace extractor
