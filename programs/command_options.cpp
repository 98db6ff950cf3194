/*
 * Splits a command line with getopt_long into the options shared by the programs, which it answers
 * itself, and an argument list built anew for the program's own use.
 */
#include "command_options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace programs {

int ReadOptions(int argc, char** argv, const CommandText& text, std::vector<char*>& arguments) {
    static const option kOptions[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    arguments.clear();
    // Without a program name there is nothing to scan; the list holds just the closing null, so
    // callers that subtract one get a count of 0.
    if (argc < 1 || argv[0] == nullptr) {
        arguments.push_back(nullptr);
        return kRun;
    }
    // getopt_long names the program by argv[0] in its messages: the name typed, without its
    // folders, as the user knows it.
    char* const typed = argv[0];
    char* const slash = std::strrchr(typed, '/');
    argv[0] = slash != nullptr ? slash + 1 : typed;
    // The leading "+" stops getopt_long at the first argument, so in "/C ls -V" the -V stays with
    // the line.
    const char* shortOptions = text.firstArgumentEnds ? "+hV" : "hV";
    opterr = 1;
    // optind is global to the process, so a second call must start again at 1.
    optind = 1;
    int code = kRun;
    for (int option; code == kRun &&
                     (option = getopt_long(argc, argv, shortOptions, kOptions, nullptr)) != -1;) {
        switch (option) {
            case 'h':
                std::printf("%s\n%s", text.usage, text.help);
                code = 0;
                break;
            case 'V':
                std::printf("%s (Plover) %s\n", text.program, PLOVER_VERSION);
                code = 0;
                break;
            default:
                std::fprintf(stderr, "%s\nTry '%s --help' for more.\n", text.usage, argv[0]);
                code = kUsageExitCode;
                break;
        }
    }
    // Output is buffered, so a full disk may show only at the flush; success then becomes 1.
    if (code == 0 && std::fflush(stdout) != 0) {
        std::fprintf(stderr, "%s: cannot write: %s\n", argv[0], std::strerror(errno));
        code = 1;
    }
    // The program gets its name with the folders again, as it was typed.
    argv[0] = typed;
    // getopt_long has moved the arguments behind the options, in their order.
    arguments.push_back(typed);
    arguments.insert(arguments.end(), argv + optind, argv + argc);
    arguments.push_back(nullptr);
    return code;
}

}  // namespace programs
