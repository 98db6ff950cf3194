// Unzip and batch hand-off: Enter on an archive extracts it into a subdirectory named after it
// and leaves SHELL.BAT, which runs the user's commands of SHELL.RUN there, cleans up and starts
// Plover again.
#ifndef PLOVER_MANAGER_UNZIP_H
#define PLOVER_MANAGER_UNZIP_H

#include <string>
#include <vector>

namespace manager {

// Extracts the archive ZipBase names into the subdirectory ZipBase of the listed directory,
// writes SHELL.BAT and ends the program with exit code 1. Returns to the list when the user keeps
// an existing subdirectory, and when the subdirectory can be neither made nor entered (a plain
// file of that name, a directory that cannot be written): a message on row 24 and a key first,
// nothing extracted, no SHELL.BAT. Ends with exit code 255 after an error report and a key when
// the command interpreter cannot be started, SHELL.RUN cannot be read or SHELL.BAT cannot be
// written or handed off.
void Unzip();

// Deletes the files of subdirectory `subdirectory` of the current directory (hidden, system and
// read-only ones included in the count; subdirectories stay). Failures are not looked at.
void EmptyDirectory(const std::string& subdirectory);

// The lines of SHELL.RUN as one text, a CR between two lines.
std::string JoinUserCommands(const std::vector<std::string>& lines);

// The eleven lines of SHELL.BAT (each is written with CR LF after it): `drive` the letter of the
// current drive, `listDirectory` as CurrentDirectoryOf gives it, `subdirectory` the name of
// the subdirectory, `userCommands` the joined lines of SHELL.RUN.
std::vector<std::string> ShellBatchLines(const std::string& drive, const std::string& listDirectory,
                                         const std::string& subdirectory,
                                         const std::string& userCommands);

}  // namespace manager

#endif
