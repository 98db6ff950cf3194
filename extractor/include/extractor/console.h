// The extractor's report on an output stream. On a terminal, the progress of a large file is a
// percentage rewritten in place (after a CR), which the next line covers; elsewhere only the
// lines appear.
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
};

void PrintLine(Console& console, const std::string& line);
// Does nothing when the console is not a terminal.
void ShowProgress(Console& console, const std::string& name, unsigned percent);

// The name cut to its last `columns` characters, "..." in front, when it is longer.
std::string ShortenedName(const std::string& name, std::size_t columns);

}  // namespace extractor

#endif
