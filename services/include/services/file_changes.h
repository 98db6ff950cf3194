// File and directory changes: enter, create and remove directories, delete, rename and copy
// files. Every failure lands in the shared error number.
#ifndef PLOVER_SERVICES_FILE_CHANGES_H
#define PLOVER_SERVICES_FILE_CHANGES_H

#include <cstdint>
#include <string>

namespace services {

void EnterDirectory(const std::string& path);
void NewDirectory(const std::string& path);
void DropDirectory(const std::string& path);
void EraseFile(const std::string& name);
void RenameEntry(const std::string& oldName, const std::string& newName);
// Copies source to destination through `buffer` (its length is the size of each read and
// write). Gives the stage reached, also stored in `stage`. The destination is created anew, an
// existing file of that name emptied; `onlyNew`: an existing file fails the copy instead and is
// left as it is (a caller that has just made room for the copy empties nothing put there since).
int16_t DuplicateFile(const std::string& source, const std::string& destination,
                      std::string& buffer, int16_t& stage, bool onlyNew = false);

}  // namespace services

#endif
