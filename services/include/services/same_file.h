// Whether two names reach one file, where the host can reach a file under several names (a
// directory reached through a symbolic link, for one).
#ifndef PLOVER_SERVICES_SAME_FILE_H
#define PLOVER_SERVICES_SAME_FILE_H

#include <cstdint>
#include <string>

namespace services {

// -1 when both names reach the same file, else 0; also 0 when either reaches none, with the
// reason in the shared error number.
int16_t SameFile(const std::string& first, const std::string& second);

}  // namespace services

#endif
