// How the command interpreter reads one line: pure functions over its text.
#ifndef PLOVER_INTERPRETER_COMMAND_LINE_H
#define PLOVER_INTERPRETER_COMMAND_LINE_H

#include <string>

namespace interpreter {

// A line as DOS takes it apart: an optional "@" before the command (the line is not echoed),
// the command's name up to the first of the delimiters blank, tab, '/', '\', '.', ',', ';', '=',
// '+', '<', '>', '|', '"' and '[' (so "CD\GAMES" and "CD.." are CD), and the rest of the line
// from that delimiter on.
struct CommandLine {
    bool quiet = false;  // the line began with "@"
    std::string text;    // the line without leading blanks and "@"
    std::string name;    // upper-cased
    std::string rest;
};
CommandLine SplitCommandLine(const std::string& line);

// Takes every ">NUL" (also ">>NUL", "> NUL", "NUL:", either case) out of the arguments of a
// built-in command; true when there was one, and the command's output goes nowhere.
bool TakeNulRedirection(std::string& rest);

// Blanks and tabs removed at both ends.
std::string Trimmed(const std::string& text);
// A letter a-z upper-cased; every other byte as it is.
char Upper(char c);

// The first word of a line of the host shell, as the shell will look it up: quotes and
// backslashes removed, variable assignments before it skipped. `known` is false when the
// shell alone can tell what the line runs: the word holds an expansion ($, `, a leading ~) or a
// pattern (*, ?, [), the line starts with an operator, a subshell or a redirection, or holds
// assignments only.
struct HostWord {
    bool known = false;
    std::string word;
};
HostWord FirstHostWord(const std::string& line);

}  // namespace interpreter

#endif
