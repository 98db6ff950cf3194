// What a question asked about is what is changed after it: a directory held open from before
// the question to the end of the work on it, and a file deleted only while its name still leads
// to the file asked about. A directory that others may write can have its entries renamed,
// replaced and linked at any moment; names looked up again would lead to whatever is there by
// then. Every failure lands in the shared error number.
#ifndef PLOVER_SERVICES_HELD_ENTRIES_H
#define PLOVER_SERVICES_HELD_ENTRIES_H

#include <cstdint>
#include <string>

#include "platform/pc.h"

namespace services {

// Opens the directory `name` reaches, a directory of its own (not one reached through a
// symbolic link at the last part of the name); its handle, or 0 when it cannot be opened.
uint16_t HoldDirectory(const std::string& name);
// Opens the directory that the last NewDirectory made, as it was made; 0 when none is held (it
// was made by someone else, or under the name something else stood at once).
uint16_t HoldMadeDirectory();
void ReleaseDirectory(uint16_t handle);
// The held directory becomes the current directory.
void EnterHeldDirectory(uint16_t handle);
// Deletes the files of the held directory: hidden, system and read-only ones tried too (a
// read-only file stays), subdirectories stay. Failures of single files are not looked at.
void EmptyHeldDirectory(uint16_t handle);
// Removes the held directory from the directory it was opened in, when its name there still
// leads to it.
void DropHeldDirectory(uint16_t handle);
// Whether the held directory is the one of `identity`.
bool HeldDirectoryIs(uint16_t handle, const platform::HostIdentity& identity);

// The identity of the entry `name` reaches; false (the error number set) when it reaches none.
bool EntryIdentity(const std::string& name, platform::HostIdentity& identity);
// EraseFile, only while `name` still leads to the entry of `identity`.
void EraseFileIf(const std::string& name, const platform::HostIdentity& identity);

}  // namespace services

#endif
