// The commands of the " ZIP " menu on the archive that was highlighted when the menu opened:
// Copy and Move into another directory of the drive, Delete after a question, Rename through a
// field on the key-help line. Each one that finishes sets MenuKey to Tab, so the list comes
// back; a declined Delete leaves it at Enter, so the menu opens again.
#ifndef PLOVER_MANAGER_FILE_COMMANDS_H
#define PLOVER_MANAGER_FILE_COMMANDS_H

namespace manager {

void CopyCommand();
void MoveCommand();
void DeleteCommand();
void RenameCommand();

}  // namespace manager

#endif
