// The host names of a directory put in byte order as read, whatever they share: long common
// starts, names that end where others go on, runs of many names alike in their first bytes.
#include "listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct SortCase {
    const char* what;
    std::vector<std::string> names;
};

// `count` names of `start` and a number, in a scrambled order: "start0000123tail".
std::vector<std::string> Numbered(const std::string& start, int count, const std::string& tail) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        std::string number = std::to_string((i * 7919) % 99991);
        names.push_back(start + std::string(7 - number.size(), '0') + number + tail);
    }
    return names;
}

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(Listing, NamesAreSortedInByteOrderWhateverTheyShare) {
    const std::vector<SortCase> cases = {
        {"none", {}},
        {"one", {"ONLY.ZIP"}},
        {"short names", Numbered("Z", 500, ".ZIP")},
        {"a long shared start", Numbered("Archive number ", 500, ".zip")},
        {"a long start and one other name",
         Joined(Numbered("Archive number ", 500, ".zip"), {"SHELL.RUN", "zzz"})},
        {"starts shared by runs of many", Joined(Numbered("Folder number ", 300, ""),
                                                 Numbered("Folder number 00000", 300, " copy"))},
        {"a start of 40 bytes", Numbered(std::string(40, 'x'), 200, "")},
        {"names that end where others go on",
         Joined(Numbered("Report ", 100, ""), Numbered("Report ", 100, " (1)"))},
        {"bytes past 7Fh",
         Joined(Numbered("caf\xc3\xa9 ", 100, ".zip"), Numbered("caf\xff ", 100, ".zip"))},
        {"names of eight bytes and longer", {"ABCDEFGH", "ABCDEFGHI", "ABCDEFG", "ABCDEFGH!"}},
    };
    for (const SortCase& sorted : cases) {
        SCOPED_TRACE(sorted.what);
        platform::ReadEntries read;
        for (const std::string& name : sorted.names) platform::AddName(read, name, 8 /* DT_REG */);
        platform::SortByName(read);
        std::vector<std::string> expected = sorted.names;
        std::sort(expected.begin(), expected.end());
        const std::vector<std::string_view> got = platform::HostNamesOf(read);
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), expected);
    }
}
