// Host names that make short names hard: blanks, several points, leading points, bytes that are
// no UTF-8, names beyond code page 437, case twins, batch characters, a name that looks like an
// alias, and 300 names with one long prefix. Every one can be created on the host.
#ifndef PLOVER_TESTS_SUPPORT_AWKWARD_NAMES_H
#define PLOVER_TESTS_SUPPORT_AWKWARD_NAMES_H

#include <string>
#include <vector>

namespace testing_support {

std::vector<std::string> AwkwardHostNames();

}  // namespace testing_support

#endif
