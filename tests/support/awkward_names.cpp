/*
 * Builds the list in a fixed order, picked names first and then a numbered run. Creating them all
 * in one directory needs a case-sensitive file system.
 */
#include "support/awkward_names.h"

namespace testing_support {

std::vector<std::string> AwkwardHostNames() {
    std::vector<std::string> names = {
        "a.zip",
        "A.ZIP",
        "My Archive.zip",
        "archive.tar.gz",
        ".hidden",
        ".config.d",
        "...",
        "name.",
        "x.y.z",
        "a b c",
        "trailing ",
        " leading",
        "100%.zip",
        "a&b^c'd.txt",
        "\xff\xfe.zip",
        "caf\xc3\xa9.zip",
        "\xe6\x97\xa5.txt",
        "README",
        "readme",
        "LONGFI~1.HTM",
        "longfilename.html",
        "~1",
        "semi;colon.zip",
        "[brackets].zip",
    };
    // The prefix has 23 characters, so these names first differ at the 24th, far beyond an
    // eight-character short name.
    for (int i = 0; i < 300; ++i) {
        names.push_back("averyveryverylongprefix" + std::to_string(i) + ".zip");
    }
    return names;
}

}  // namespace testing_support
