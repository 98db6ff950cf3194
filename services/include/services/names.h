// Name lists: count the files or subdirectories that match a pattern, load their names into a
// name array (element 0 the pattern, elements 1.. names padded with blanks to their element's
// length), and sort names in place.
#ifndef PLOVER_SERVICES_NAMES_H
#define PLOVER_SERVICES_NAMES_H

#include <cstdint>
#include <string>
#include <vector>

namespace services {

int16_t CountFiles(const std::string& pattern);
int16_t CountSubdirectories(const std::string& pattern);
void LoadFileNames(std::vector<std::string>& names);
void LoadSubdirectoryNames(std::vector<std::string>& names);
int16_t CompareText(const std::string& x, const std::string& y);  // -1, 0 or 1
void SortNames(std::string* first, int16_t count, int16_t descending);

}  // namespace services

#endif
