// The directory chooser: walks the directory tree of the current drive one level at a time
// inside the list's box. Space enters the highlighted directory, Enter keeps the directory
// reached, Escape goes back to the directory the chooser started in.
#ifndef PLOVER_MANAGER_DIRECTORY_CHOOSER_H
#define PLOVER_MANAGER_DIRECTORY_CHOOSER_H

namespace manager {

void ChooseDirectory();

}  // namespace manager

#endif
