// plover-unzip: extracts the files of a ZIP archive into the current directory.
#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "extractor/archive_file.h"
#include "extractor/console.h"
#include "extractor/entry_names.h"
#include "extractor/extractor.h"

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

// The host path of the archive that a DOS name denotes. For now: the name is a path relative to
// the current directory ("\" and "/" separate, a leading "\" starts at the host root), and each
// part is found among its directory's entries whatever its case.
bool ResolveDosArchive(const std::string& dosName, std::string& hostPath, std::string& message) {
    std::string path = dosName;
    for (char& c : path)
        if (c == '\\') c = '/';
    hostPath = path.starts_with('/') ? "/" : "";
    std::size_t at = hostPath.size();
    while (at < path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty()) continue;
        std::string found = part;
        if (DIR* directory = opendir(hostPath.empty() ? "." : hostPath.c_str())) {
            bool exact = false;
            while (dirent* item = readdir(directory)) {
                const std::string name = item->d_name;
                if (name == part) exact = true;
                if (!exact && strcasecmp(name.c_str(), part.c_str()) == 0) found = name;
            }
            if (exact) found = part;
            closedir(directory);
        }
        hostPath += found;
        if (at < path.size()) hostPath += '/';
    }
    if (access(hostPath.c_str(), F_OK) != 0) {
        message = "Archive not found: " + extractor::Printable(dosName);
        return false;
    }
    return true;
}

// Asks for the archive's password. For now it reads one line from the standard input when that
// is not a terminal; a terminal does not give one yet.
bool AskPassword(std::string& password) {
    if (isatty(STDIN_FILENO)) {
        std::printf("This archive is encrypted; give its password on the standard input.\n");
        return false;
    }
    if (!std::getline(std::cin, password)) return false;
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // libzip converts the DOS time of an entry with mktime, several times for each member; with
    // TZ unset, glibc checks the zone file again at each conversion, so the zone is named once.
    setenv("TZ", ":/etc/localtime", 0);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (arguments.size() != 1 || arguments[0].empty()) {
        std::fputs("Usage: plover-unzip NAME (plover-unzip --help tells more)\n", stderr);
        return extractor::kArchiveUnusable;
    }
    extractor::Console console{stdout, isatty(STDOUT_FILENO) != 0, 0};
    extractor::Request request;
    const std::string& name = arguments[0];
    if (name.find('/') != std::string::npos) {
        request.archivePath = extractor::HostArchivePath(name);
    } else {
        std::string message;
        if (!ResolveDosArchive(extractor::WithZipExtension(name), request.archivePath, message)) {
            extractor::PrintLine(console, message);
            return extractor::kArchiveUnusable;
        }
    }
    request.askPassword = AskPassword;
    request.printLine = [&](const std::string& line) { extractor::PrintLine(console, line); };
    request.showProgress = [&](const std::string& file, unsigned percent) {
        extractor::ShowProgress(console, file, percent);
    };
    const int code = extractor::Extract(request);
    std::fflush(stdout);
    return code;
}
