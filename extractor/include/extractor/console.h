// The extractor's report on an output stream. On a terminal, the progress of a large file is a
// percentage rewritten in place (after a CR), cut to the terminal's width so that it never
// wraps; the member's own line covers it. A progress line cut short (an error, an interruption)
// is finished with a line end before anything else is printed, so that nothing lands on it.
#ifndef PLOVER_EXTRACTOR_CONSOLE_H
#define PLOVER_EXTRACTOR_CONSOLE_H

#include <cstddef>
#include <cstdio>
#include <string>

namespace extractor {

struct Console {
    std::FILE* out = nullptr;
    bool terminal = false;
    std::size_t progressColumns = 0;  // columns of the progress text on the current line
    std::size_t width = 0;            // the terminal's columns; 0: asked of `columnsOf`
    // The columns of the terminal on a descriptor, 0 when it does not say (the terminal
    // library's TerminalColumns); without it, 80.
    int (*columnsOf)(int fd) = nullptr;
};

// Covers a progress line with the line.
void PrintLine(Console& console, const std::string& line);
// Does nothing when the console is not a terminal.
void ShowProgress(Console& console, const std::string& name, unsigned percent);
// Finishes a progress line with a line end, when one is shown.
void CutProgress(Console& console);

// The name cut to its last `columns` terminal columns, "..." in front, when it is wider.
std::string ShortenedName(const std::string& name, std::size_t columns);

}  // namespace extractor

#endif
