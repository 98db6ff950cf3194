// plover-unzip as a program of the emulated PC on the line-mode console: what its command line
// asks, the archive found by a host path or a DOS name, the password asked on the console, the
// ending signals during an extraction.
#ifndef PLOVER_EXTRACTOR_UNZIP_PROGRAM_H
#define PLOVER_EXTRACTOR_UNZIP_PROGRAM_H

#include <string>

namespace extractor {

// What the command line asks for: a listing (-l), a test (-t) or the extraction of the archive
// `name`, a host path or a DOS name.
void SetUnzipCommand(bool list, bool test, const std::string& name);

// Where the progress lines learn the terminal's width: the terminal library's TerminalColumns.
void TakeTerminalColumns(int (*columnsOf)(int fd));

// The program: extracts, tests (-t) or lists (-l) the archive named on the command line, in the
// current directory, and ends the program with the exit code of that. An ending signal during
// the extraction ends it by that signal once the file being written is removed.
void RunUnzip();

// The password typed on the console: keys up to Enter, nothing echoed, Backspace takes back a
// character; false when Escape or Ctrl+C gives it up. The characters are code page 437 codes.
bool ReadPasswordFromKeys(std::string& password);

}  // namespace extractor

#endif
