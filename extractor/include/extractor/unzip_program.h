// plover-unzip as a program of the emulated PC on the line-mode console: its arguments, the
// archive found by a host path or a DOS name, the password asked on the console.
#ifndef PLOVER_EXTRACTOR_UNZIP_PROGRAM_H
#define PLOVER_EXTRACTOR_UNZIP_PROGRAM_H

#include <string>

namespace extractor {

// Keeps the arguments of the command line (after the program's name) for RunUnzip.
void TakeUnzipArguments(int argc, char** argv);

// The program: extracts the archive the argument names into the current directory and ends the
// program with the exit code of the extraction.
void RunUnzip();

// The password typed on the console: keys up to Enter, nothing echoed, Backspace takes back a
// character; false when Escape or Ctrl+C gives it up.
bool ReadPasswordFromKeys(std::string& password);

}  // namespace extractor

#endif
