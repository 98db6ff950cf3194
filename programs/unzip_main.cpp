// plover-unzip: extracts the files of a ZIP archive into the current directory.
#include <string>
#include <vector>

#include "command_options.h"
#include "extractor/unzip_program.h"
#include "platform/console.h"

namespace {

// The number of entries is repeated as the last value of kText. ReadOptions goes by that number,
// so a new option needs both changed.
constexpr programs::ProgramOption kOwnOptions[] = {{"list", 'l'}, {"test", 't'}};

// The first true ends the options at NAME. In "plover-unzip GAMES -l" the -l is therefore a second
// word, and WrongWith answers "two archives named (GAMES and -l)".
constexpr programs::CommandText kText = {
    "plover-unzip",
    "Usage: plover-unzip [OPTION] NAME",
    "\n"
    "Extracts every file of the ZIP archive NAME into the current directory. Stored\n"
    "directory parts are dropped, so all files land in the current directory itself;\n"
    "directory entries and symbolic links are skipped, and a file that exists\n"
    "already is never overwritten. File times are restored, and so are the\n"
    "permission bits that Unix archivers store (masked by the umask; never setuid,\n"
    "setgid or sticky). \".ZIP\" is supplied when NAME has no extension. The\n"
    "password of an encrypted archive is asked once; it is tried as UTF-8 and as\n"
    "code page 437. An archive that can be read in two ways, whose headers disagree\n"
    "or whose members overlap (a zip bomb) is refused as damaged, and nothing is\n"
    "written.\n"
    "\n"
    "NAME is either\n"
    "  a host path, when it holds a \"/\" (\"./GAMES.ZIP\", \"/home/me/archive\"), or\n"
    "  a DOS name on drive C: (\"GAMES\", \"..\\ARCHIVES\\GAMES.ZIP\", \"LONGNA~1.ZIP\"),\n"
    "  found whatever its case, through the short names as well.\n"
    "\n"
    "Options:\n"
    "  -l, --list     list the members (size, method, date, time, name);\n"
    "                 write nothing\n"
    "  -t, --test     read every member and check its CRC or authentication code;\n"
    "                 write nothing; \"OK\" for each sound member\n"
    "  -h, --help     show this help and end\n"
    "  -V, --version  show the version and end\n"
    "  --             ends the options (for a NAME that begins with \"-\")\n"
    "\n"
    "Ctrl+C stops an extraction (\"Extraction interrupted\"); the file being written\n"
    "is removed.\n"
    "\n"
    "Exit code: 0 when every file was extracted (or, with -t, is sound; with -l, the\n"
    "archive was listed), 1 when some file was not (it exists already, a wrong or\n"
    "no password, damaged ...; its line says why), 2 when none was, or the archive\n"
    "cannot be found or read, or is damaged as a whole, or the command line is\n"
    "wrong.\n",
    true,
    kOwnOptions,
    2,
};

// What is wrong with the options and words left after them; empty when nothing is.
std::string WrongWith(const std::string& own, const std::vector<char*>& arguments) {
    const std::size_t words = arguments.size() - 2;  // without argv[0] and the closing null
    // Checked before the words, so "-l -t" without a name is answered with the clash of options.
    // The same option given twice is accepted, since only the presence of each letter counts.
    if (own.find('l') != std::string::npos && own.find('t') != std::string::npos) {
        return "-l and -t together";
    }
    if (words == 0) return "no archive named";
    if (words > 1) {
        // Only the first two names are shown; with A, B and C the reason reads "two archives named
        // (A and B ...)".
        return std::string("two archives named (") + arguments[1] + " and " + arguments[2] +
               (words > 2 ? " ...)" : ")");
    }
    // A quoted empty word from the shell counts as one word and passes the checks above.
    if (arguments[1][0] == '\0') return "an empty archive name";
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> arguments;
    std::string own;
    const int ended = programs::ReadOptions(argc, argv, kText, arguments, &own);
    if (ended != programs::kRun) return ended;
    const std::string wrong = WrongWith(own, arguments);
    // ReadOptions has put argv[0] back as typed; UsageError takes the folders off again for its
    // message.
    if (!wrong.empty()) return programs::UsageError(kText, argv[0], wrong);
    // Must come after WrongWith, which lets only a single, non-empty word through, so arguments[1]
    // is the archive's name here. It must also come before RunOnConsole, because RunUnzip is
    // passed as a bare function and the choice of list, test or extract is handed over only by
    // this call.
    extractor::SetUnzipCommand(own.find('l') != std::string::npos,
                               own.find('t') != std::string::npos, arguments[1]);
    extractor::TakeTerminalColumns(&platform::TerminalColumns);
    // Given a host path from a host shell, it needs no drive C: of its own.
    return platform::RunOnConsole(static_cast<int>(arguments.size()) - 1, arguments.data(),
                                  &extractor::RunUnzip, false);
}
