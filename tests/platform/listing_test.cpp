// A directory's listing as read: the host names put in byte order whatever they share (long
// common starts, names that end where others go on, runs of many names alike in their first
// bytes), and every entry found in either case by its upper-cased host name.
#include "listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "short_names.h"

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

// Host names found in either case through the listing's table: exactly the names that
// upper-case alike, the letters next to the bytes around them ('@', '[', '`', '{') and the bytes
// from 80h up that hold a letter's low seven bits left as they are.
TEST(Listing, EveryNameIsFoundByItsUpperCaseSpellingAlone) {
    std::vector<std::string> names = {"`a",
                                      "@A",
                                      "{z}",
                                      "[Z]",
                                      "\xe1\xc1",
                                      "\xc1\xc1",
                                      "ab",
                                      "AB",
                                      "aB",
                                      "long name, eight and more bytes",
                                      "LONG NAME, EIGHT AND MORE BYTES",
                                      "x"};
    platform::ReadEntries read;
    for (const std::string& name : names) platform::AddName(read, name, 8 /* DT_REG */);
    platform::SortByName(read);
    std::vector<std::string> shortNames;
    for (std::size_t i = 0; i < read.order.size(); ++i)
        shortNames.push_back("N" + std::to_string(i));
    std::shared_ptr<platform::DirectoryListing> listing = platform::MakeListing(read, shortNames);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string upper = platform::UpperAscii(name);
        const platform::DirectoryEntry* expected = nullptr;
        for (const platform::DirectoryEntry& entry : listing->entries) {
            if (platform::UpperAscii(entry.hostName) == upper) {
                expected = &entry;
                break;
            }
        }
        EXPECT_EQ(platform::FirstCaseless(*listing, upper), expected);
    }
}
