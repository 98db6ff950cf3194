// Whether two names reach one file, where the host can reach a file under several names (a
// directory reached through a symbolic link, for one).
#ifndef PLOVER_SERVICES_SAME_FILE_H
#define PLOVER_SERVICES_SAME_FILE_H

#include <cstdint>
#include <string>

namespace services {

// -1 when both names reach the same file, else 0: 0 also when either reaches none, with the
// reason in the shared error number. A check that cannot tell (an unusable name, a path not
// found, a critical error) gives -1: the names count as the same file.
int16_t SameFile(const std::string& first, const std::string& second);

// Whether the name reaches a directory of its own, not one reached through a symbolic link at
// the last part of the name: the only kind that may be emptied under that name. False also when
// it cannot be told, with the reason in the shared error number.
bool RealDirectory(const std::string& name);

}  // namespace services

#endif
