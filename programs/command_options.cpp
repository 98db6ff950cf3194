/*
 * Splits a command line into options, handled here or handed back as letters, and the words left
 * for the program. ReadOptions builds getopt_long's tables from the CommandText and answers help,
 * version and errors itself.
 */
#include "command_options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace programs {

namespace {

const char* NameTyped(const char* typed) {
    const char* slash = std::strrchr(typed, '/');
    return slash != nullptr ? slash + 1 : typed;
}

}  // namespace

// Without a typed name the message falls back to the program's own name.
int UsageError(const CommandText& text, const char* typed, const std::string& reason) {
    const char* name = typed != nullptr ? NameTyped(typed) : text.program;
    std::fprintf(stderr, "%s: %s\n%s\nTry '%s --help' for more.\n", name, reason.c_str(),
                 text.usage, name);
    return kUsageExitCode;
}

int ReadOptions(int argc, char** argv, const CommandText& text, std::vector<char*>& arguments,
                std::string* own) {
    std::vector<option> options = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
    };
    // The leading '+' makes getopt_long stop at the first word that is no option, so in "/C ls -h"
    // the -h stays with the line.
    std::string shortOptions = text.firstArgumentEnds ? "+hV" : "hV";
    for (std::size_t i = 0; i < text.ownCount; ++i) {
        options.push_back({text.own[i].name, no_argument, nullptr, text.own[i].letter});
        // The same letter stands in both tables, so --list and -l both come back as 'l'.
        shortOptions += text.own[i].letter;
    }
    options.push_back({nullptr, 0, nullptr, 0});
    arguments.clear();
    if (argc < 1 || argv[0] == nullptr) {
        arguments.push_back(nullptr);
        return kRun;
    }
    // getopt_long names the program by argv[0] in its messages: the name typed, without its
    // folders, as the user knows it.
    char* const typed = argv[0];
    argv[0] = const_cast<char*>(NameTyped(typed));
    opterr = 1;
    optind = 1;
    int code = kRun;
    for (int option; code == kRun && (option = getopt_long(argc, argv, shortOptions.c_str(),
                                                           options.data(), nullptr)) != -1;) {
        switch (option) {
            case 'h':
                std::printf("%s\n%s", text.usage, text.help);
                code = 0;
                break;
            case 'V':
                std::printf("%s (Plover) %s\n", text.program, PLOVER_VERSION);
                code = 0;
                break;
            case '?':
            case ':':
                std::fprintf(stderr, "%s\nTry '%s --help' for more.\n", text.usage, argv[0]);
                code = kUsageExitCode;
                break;
            default:
                if (own != nullptr) *own += static_cast<char>(option);
                break;
        }
    }
    // Standard output is buffered, so a failed write, such as to a full disk, may show only at the
    // flush. It turns the code 0 into 1.
    if (code == 0 && std::fflush(stdout) != 0) {
        std::fprintf(stderr, "%s: cannot write: %s\n", argv[0], std::strerror(errno));
        code = 1;
    }
    // Put back before the name goes into `arguments`, so the caller gets it with its folders.
    argv[0] = typed;
    // getopt_long has moved the arguments behind the options, in their order.
    arguments.push_back(typed);
    arguments.insert(arguments.end(), argv + optind, argv + argc);
    arguments.push_back(nullptr);
    return code;
}

}  // namespace programs
