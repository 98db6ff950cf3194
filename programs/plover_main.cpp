// What the user types: runs the manager, and the SHELL.BAT it leaves behind.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command_options.h"
#include "launcher/launcher.h"

namespace {

constexpr programs::CommandText kText = {
    "plover",
    "Usage: plover [/B] [OPTION]... [DIR]",
    "Lists the ZIP archives of DIR, or of the current directory, on a full screen of\n"
    "80 by 25 characters. Enter opens one: it is extracted into a subdirectory named\n"
    "after it, the command lines of SHELL.RUN run there, and what was extracted is\n"
    "deleted afterwards. Tab opens the menu (copy, move, delete, rename, change\n"
    "directory); Escape leaves. Plover starts only in a directory that holds a\n"
    "SHELL.RUN.\n"
    "\n"
    "  /B             the menu in black and white, on any display\n"
    "  -h, --help     show this help and end\n"
    "  -V, --version  show the version and end\n"
    "  --             end the options (for a DIR that begins with \"-\")\n"
    "\n"
    "Environment: PLOVER_DRIVE, the directory shown as drive C: (default /);\n"
    "COMSPEC, the command interpreter; NO_COLOR, a screen without colours.\n"
    "The user's guide is PLOVER.DOC; see also plover(1) and plover-unzip(1).\n",
    false,
};

bool IsDirectory(const char* path) {
    struct stat status {};
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

// A DOS switch for the manager: "/" and one character (/B), or a word of "/" that is no host
// path. A longer word of "/" is a host path (the directory to start in, or a usage error) when
// it names a directory, or when its first part names an entry of the host's root (/home/me/zipz
// mistyped); otherwise it is a switch (/NOSOUND), as DOS programs take and ignore them.
bool IsSwitch(const char* word) {
    if (word[0] != '/') return false;
    if (std::strlen(word) == 2) return true;
    if (IsDirectory(word)) return false;
    const std::string text(word);
    const std::string first = text.substr(0, text.find('/', 1));
    struct stat status {};
    return lstat(first.c_str(), &status) != 0;
}

// Takes the directory to start in out of `arguments` (a main's argv, closing null included),
// leaving the switches; gives kRun, or the exit code of a usage error.
int TakeDirectory(std::vector<char*>& arguments, const char*& directory) {
    const char* program = arguments[0];
    directory = nullptr;
    std::vector<char*> switches = {arguments[0]};
    for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
        char* word = arguments[i];
        if (IsSwitch(word)) {
            switches.push_back(word);
            continue;
        }
        if (directory != nullptr) {
            return programs::UsageError(
                kText, program,
                "more than one directory named (" + std::string(directory) + " and " + word + ")");
        }
        struct stat status {};
        if (stat(word, &status) != 0) {
            return programs::UsageError(
                kText, program,
                std::string(word) + ": " +
                    (errno == ENOENT ? "no such directory" : std::strerror(errno)));
        }
        if (!S_ISDIR(status.st_mode)) {
            return programs::UsageError(kText, program, std::string(word) + ": not a directory");
        }
        directory = word;
    }
    switches.push_back(nullptr);
    arguments = switches;
    return programs::kRun;
}

// Starts in `directory` as `cd DIR` would: the current directory and PWD.
bool Enter(const char* directory) {
    if (chdir(directory) != 0) {
        std::fprintf(stderr, "plover: cannot enter %s: %s\n", directory, std::strerror(errno));
        return false;
    }
    if (char* here = getcwd(nullptr, 0)) {
        setenv("PWD", here, 1);
        std::free(here);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> arguments;
    int ended = programs::ReadOptions(argc, argv, kText, arguments);
    if (ended != programs::kRun) return ended;
    const char* directory = nullptr;
    ended = TakeDirectory(arguments, directory);
    if (ended != programs::kRun) return ended;
    // Refused as a start outside drive C: is, never with 1 (which would run SHELL.BAT).
    if (directory != nullptr && !Enter(directory)) return 255;
    // The launcher gets the name it was typed by and the manager's arguments.
    return launcher::RunLauncher(static_cast<int>(arguments.size()) - 1, arguments.data());
}
