// The list of the ZIP archives of the current directory and the main loop that shows it.
#ifndef PLOVER_MANAGER_ARCHIVE_LIST_H
#define PLOVER_MANAGER_ARCHIVE_LIST_H

#include <string>

namespace manager {

// Messages of the empty-directory loop.
extern const char kNoZipsChooseNew[];      // at start-up and after Change Directory
extern const char kNoZipsChooseAnother[];  // after Move and Delete

// Loads the sorted "*.ZIP" names of the current directory into ZipNames; ZipCount 0 when none.
void ZipListLoad();
// Loads the list, and while the directory holds no ZIP sends the user to the directory chooser.
void EmptyListLoop(const std::string& message);
// The passes of the main loop, until the program ends.
[[noreturn]] void MainLoop();

}  // namespace manager

#endif
