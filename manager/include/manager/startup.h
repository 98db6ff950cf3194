// Start-up: mouse and display detection, the colour scheme, the check for SHELL.RUN, the start
// directory and the main frame; and the small drawing helpers every screen of the manager uses.
#ifndef PLOVER_MANAGER_STARTUP_H
#define PLOVER_MANAGER_STARTUP_H

#include <cstdint>
#include <string>

namespace manager {

// Runs every step of start-up; ends the program with exit code 0 when SHELL.RUN is missing.
void StartUp();

// Blanks the key-help row between the edges of the double frame.
void ClearKeyLine();

// Moves the cursor to (row, column) and writes `text` there without moving it.
void WriteAt(int16_t row, int16_t column, const std::string& text, int16_t attribute);

// The column where a centred line of `length` characters starts.
int16_t CentredColumn(int length);

// The directory on the bottom edge of the list's box: right tee, blank, the directory, blank,
// left tee, then horizontal line up to column 68. A directory too long for the edge shows its
// end behind "...", so the line never leaves the frame.
void DrawDirectoryEdge(const std::string& directory);

// The drive letter of the current drive, as a one-letter text.
std::string CurrentDriveLetter();

// The colours of the questions and one-line messages on row 24: red on light grey.
int16_t QuestionAttribute();

// Reads keys without waiting, each one taken away, until Y or N in either case; every other key
// is ignored. The answer, upper-cased, is echoed at row 24, `answerColumn`, and given back.
char AskYesNo(int16_t answerColumn);

// A one-line message on row 24 from column 6 in the questions' colours; then a key.
void ShowAndWait(const std::string& message);

// Clears the screen to light grey on black with the cursor at the top left and ends the program.
[[noreturn]] void ClearScreenAndEnd(uint8_t exitCode);

}  // namespace manager

#endif
