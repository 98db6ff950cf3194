// The two ways Plover splits a text file into lines. Pure functions over the file's bytes.
#ifndef PLOVER_PLATFORM_TEXT_LINES_H
#define PLOVER_PLATFORM_TEXT_LINES_H

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// DOS's text lines, as SHELL.RUN is read: a line ends at CR, and a LF right after that CR is
// part of the line end; a LF anywhere else stays in the line's text. NUL bytes are dropped (a
// CR NUL LF is a CR LF). The file ends at its first Ctrl+Z (1Ah) or at its end, which ends a
// last line that has characters. Lines have no length limit.
std::vector<std::string> SplitTextLines(std::string_view data);

// Batch lines, as the command interpreter reads a batch file: a line ends at CR, at LF or at
// CR LF; otherwise as SplitTextLines (NUL dropped, the first Ctrl+Z ends the file). So a LF
// that SplitTextLines keeps inside a line ends a batch line.
std::vector<std::string> SplitBatchLines(std::string_view data);

}  // namespace platform

#endif
