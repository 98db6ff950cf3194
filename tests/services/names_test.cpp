/*
 * Checks how directory searches become arrays of names and how such arrays are compared and
 * sorted. Most cases make files or directories on a temporary drive, count the matches and load
 * them into an array whose element 0 holds the pattern, with names filling it from element 1. The
 * service error number is shared state that tells how the last search call went, so it is checked
 * right after the call in question. Faults injected into the search calls bring out refusals,
 * searches that break off and critical errors. The comparison and sorting cases work on memory
 * alone.
 */
#include "services/names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/dos_constants.h"
#include "platform/machine.h"
#include "platform/test_hooks.h"
#include "platform/test_machine.h"
#include "service_fixture.h"
#include "services/dos_frame.h"
#include "services/file_changes.h"
#include "services/internal_state.h"
#include "support/faults.h"

namespace {

using platform::DosOp;
using platform::Fault;
using platform::TestMachine;
using testing_support::Critical;
using testing_support::DosError;
using testing_support::ShortWrite;

// The name must not be longer than the length, because the difference is unsigned and would wrap
// round. "A.ZIP" gets 7 blanks at the default length.
std::string Padded(const std::string& name, std::size_t length = 12) {
    return name + std::string(length - name.size(), ' ');
}

// A name array as the callers make it: element 0 the pattern, n elements of 12 blanks.
std::vector<std::string> NameArray(const std::string& pattern, int n) {
    // One element more than the count, since the pattern takes element 0; a count of 0 leaves the
    // pattern alone in the array.
    std::vector<std::string> names(static_cast<std::size_t>(n) + 1, std::string(12, ' '));
    names[0] = pattern;
    return names;
}

// Drive C: is a fresh temporary directory; the machine starts in its root.
class NamesTest : public ServiceTest {
  protected:
    // Counts and loads as the archive list does, then sorts ascending.
    std::vector<std::string> Listed(const std::string& pattern, bool subdirectories) {
        int16_t n =
            subdirectories ? services::CountSubdirectories(pattern) : services::CountFiles(pattern);
        std::vector<std::string> names = NameArray(pattern, n);
        // With no matches there is no element 1 to point at, and a load would replace the count's
        // error number with 53.
        if (n > 0) {
            if (subdirectories) {
                services::LoadSubdirectoryNames(names);
            } else {
                services::LoadFileNames(names);
            }
            // Sorting from element 1 keeps the pattern out of the sort.
            services::SortNames(&names[1], n, 0);
        }
        return std::vector<std::string>(names.begin() + 1, names.end());
    }
};

TEST_F(NamesTest, FilesAreCountedLoadedAndPaddedToTwelve) {
    Write("B.ZIP");
    // Host names in small letters are listed in capitals, so this one is expected as A.ZIP.
    Write("a.zip");
    Write("ARCHIVE1.ZIP");
    Write("NOTES.TXT");
    Write(".hidden.zip");      // hidden: counted and listed like any file
    MakeDirectory("DIR.ZIP");  // a directory is not a file
    std::vector<std::string> listed = Listed("*.ZIP", false);
    EXPECT_EQ(services::ServiceErrorNumber(), 0);
    ASSERT_EQ(listed.size(), 4u);
    // The hidden file's short name sorts last here: it begins with a letter after B.
    EXPECT_EQ(listed[0], Padded("A.ZIP"));
    EXPECT_EQ(listed[1], Padded("ARCHIVE1.ZIP"));
    EXPECT_EQ(listed[2], Padded("B.ZIP"));
    // The short name made for the hidden file is not spelled out here; only its length and
    // extension are checked.
    EXPECT_EQ(listed[3].size(), 12u);
    EXPECT_NE(listed[3].find(".ZIP"), std::string::npos) << listed[3];
    // The four ZIP files and NOTES.TXT; the directory is left out again.
    EXPECT_EQ(Listed("*.*", false).size(), 5u);
}

TEST_F(NamesTest, ElementsLongerThanTwelveKeepTheirLength) {
    Write("A.ZIP");
    // The name replaces the old text completely: no x may remain, and blanks fill the element to
    // its own length of 15.
    std::vector<std::string> names = {"*.ZIP", std::string(15, 'x')};
    services::LoadFileNames(names);
    EXPECT_EQ(services::ServiceErrorNumber(), 0);
    EXPECT_EQ(names[1], Padded("A.ZIP", 15));
}

TEST_F(NamesTest, NothingMatching) {
    Write("NOTES.TXT");
    // Finding nothing is a valid count of 0 without an error, but for the loader it is error 53,
    // and the array stays untouched.
    EXPECT_EQ(services::CountFiles("*.ZIP"), 0);
    EXPECT_EQ(services::ServiceErrorNumber(), 0);
    std::vector<std::string> names = NameArray("*.ZIP", 2);
    services::LoadFileNames(names);
    EXPECT_EQ(services::ServiceErrorNumber(), 53);
    EXPECT_EQ(names, NameArray("*.ZIP", 2));
}

TEST_F(NamesTest, AShortElementStopsTheLoadAndStaysAsItWas) {
    Write("ONE.ZIP");
    Write("TWO.ZIP");
    Write("THREE.ZIP");
    Write("FOUR.ZIP");
    std::vector<std::string> names = NameArray("*.ZIP", 4);
    // One character short of the 12 a name needs, so the load ends here with error 83 and elements
    // 3 and 4 keep their blanks.
    names[3] = std::string(11, ' ');
    services::LoadFileNames(names);
    EXPECT_EQ(services::ServiceErrorNumber(), 83);
    const std::vector<std::string> all = {Padded("ONE.ZIP"), Padded("TWO.ZIP"), Padded("THREE.ZIP"),
                                          Padded("FOUR.ZIP")};
    // The test assumes no search order: elements 1 and 2 may be any two different names of the
    // four.
    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        EXPECT_NE(std::find(all.begin(), all.end(), names[i]), all.end());
    }
    EXPECT_NE(names[1], names[2]);
    EXPECT_EQ(names[3], std::string(11, ' '));
    EXPECT_EQ(names[4], std::string(12, ' '));
}

TEST_F(NamesTest, ADirectoryThatGrewAfterTheCountFillsTheArrayAndNoMore) {
    Write("ONE.ZIP");
    Write("TWO.ZIP");
    for (bool subdirectories : {false, true}) {
        SCOPED_TRACE(subdirectories);
        // Room for one name where two match, as if a second entry had appeared after the count.
        // The file pass runs first, before GREW exists.
        std::vector<std::string> names = NameArray("*.*", 1);
        if (subdirectories) {
            MakeDirectory("GREW/SUB1");
            MakeDirectory("GREW/SUB2");
            services::EnterDirectory("GREW");
            services::LoadSubdirectoryNames(names);
        } else {
            services::LoadFileNames(names);
        }
        EXPECT_EQ(services::ServiceErrorNumber(), 83);
        ASSERT_EQ(names.size(), 2u);  // nothing stored beyond the last element
        EXPECT_NE(names[1], std::string(12, ' '));
        EXPECT_EQ(names[1].size(), 12u);
    }
}

// More names than a count holds: the first 32,767 in byte order of the host names are loaded,
// whatever order the host keeps them in.
TEST_F(NamesTest, OfMoreThan32767NamesTheFirstInByteOrderAreLoaded) {
    // Three more than 32,767, the largest value a 16-bit signed count can hold.
    const int made = 32770;
    MakeDirectory("MANY");
    // Made from the highest number down, so that taking names in order of creation would give the
    // wrong set.
    for (int i = made - 1; i >= 0; --i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%05d.ZIP", i);
        Write(std::string("MANY/") + name, "");
    }
    std::vector<std::string> names = NameArray("MANY\\*.ZIP", 32767);
    services::LoadFileNames(names);
    // Sorted here because the test is about which names were loaded, not their order in the array.
    // Numbering starts at 0, so the 32,767th name is F32766, and F32767 to F32769 must be missing.
    std::sort(names.begin() + 1, names.end());
    EXPECT_EQ(names[1], "F00000.ZIP  ");
    EXPECT_EQ(names[32767], "F32766.ZIP  ");
}

TEST_F(NamesTest, SubdirectoriesArePlainDirectoriesWithoutThePointEntries) {
    MakeDirectory("TREE/ZETA");
    MakeDirectory("TREE/alpha");
    MakeDirectory("TREE/.hidden");  // hidden: neither counted nor listed
    Write("TREE/FILE.ZIP");
    Write("TREE/NOEXT");
    services::EnterDirectory("TREE");
    // An assertion, because the counts below would mean nothing if the directory had not been
    // entered.
    ASSERT_EQ(services::ServiceErrorNumber(), 0);
    // Only ZETA and alpha count; the hidden directory, the two files and the point entries do not.
    EXPECT_EQ(services::CountSubdirectories("*.*"), 2);
    EXPECT_EQ(services::ServiceErrorNumber(), 0);
    std::vector<std::string> listed = Listed("*.*", true);
    EXPECT_EQ(services::ServiceErrorNumber(), 0);
    EXPECT_EQ(listed, (std::vector<std::string>{Padded("ALPHA"), Padded("ZETA")}));
}

TEST_F(NamesTest, OnlyHiddenSubdirectoriesGiveNoNameAndError53) {
    MakeDirectory("TREE/.one");
    MakeDirectory("TREE/.two");
    services::EnterDirectory("TREE");
    EXPECT_EQ(services::CountSubdirectories("*.*"), 0);
    EXPECT_EQ(services::ServiceErrorNumber(), 0);  // "." and ".." were found, and not taken
    // The array gets an element although the count was 0, so that the load has a place it could
    // wrongly fill.
    std::vector<std::string> names = NameArray("*.*", 1);
    services::LoadSubdirectoryNames(names);
    EXPECT_EQ(services::ServiceErrorNumber(), 53);
    EXPECT_EQ(names, NameArray("*.*", 1));
}

TEST_F(NamesTest, UnusablePatternsAreRefusedWithoutASearch) {
    // The operations check their own results where there is one to check; the loop below checks
    // the error number and that no search began.
    const std::function<void(const std::string&)> operations[] = {
        [](const std::string& p) { EXPECT_EQ(services::CountFiles(p), 0); },
        [](const std::string& p) { EXPECT_EQ(services::CountSubdirectories(p), 0); },
        [](const std::string& p) {
            std::vector<std::string> names = NameArray(p, 1);
            services::LoadFileNames(names);
            EXPECT_EQ(names[1], std::string(12, ' '));
        },
        [](const std::string& p) {
            std::vector<std::string> names = NameArray(p, 1);
            services::LoadSubdirectoryNames(names);
        },
    };
    for (std::size_t op = 0; op < std::size(operations); ++op) {
        // An empty pattern and one a single character over the longest name, the two ends at which
        // a pattern is refused.
        for (const std::string& pattern :
             {std::string(), std::string(dos::kLongestName + 1, '?')}) {
            SCOPED_TRACE(testing::Message() << "operation " << op << ", " << pattern.size());
            // Taken before the call and compared after it, since the number also includes searches
            // made earlier.
            int searches = platform::DosCallCount(DosOp::FindFirst);
            operations[op](pattern);
            EXPECT_EQ(services::ServiceErrorNumber(), 64);
            EXPECT_EQ(platform::DosCallCount(DosOp::FindFirst), searches);
        }
    }
}

TEST_F(NamesTest, SearchFailuresAndCriticalErrors) {
    Write("ONE.ZIP");
    Write("TWO.ZIP");
    Write("THREE.ZIP");
    // A first search refused: zero and the error; "no more files" for files means none.
    platform::InjectFault(DosOp::FindFirst, 1, Fault{Fault::Kind::DosError, 3, 0});
    EXPECT_EQ(services::CountFiles("*.ZIP"), 0);
    EXPECT_EQ(services::ServiceErrorNumber(), 76);
    platform::InjectFault(DosOp::FindFirst, 1, Fault{Fault::Kind::DosError, 18, 0});
    EXPECT_EQ(services::CountFiles("*.ZIP"), 0);
    EXPECT_EQ(services::ServiceErrorNumber(), 0);
    // The same DOS error 18 that means a plain zero for files is error 53 for subdirectories.
    platform::InjectFault(DosOp::FindFirst, 1, Fault{Fault::Kind::DosError, 18, 0});
    EXPECT_EQ(services::CountSubdirectories("*.*"), 0);
    EXPECT_EQ(services::ServiceErrorNumber(), 53);
    // A search that breaks off in the middle is no full count.
    platform::InjectFault(DosOp::FindNext, 1, Fault{Fault::Kind::DosError, 5, 0});
    EXPECT_EQ(services::CountFiles("*.ZIP"), 0);
    EXPECT_EQ(services::ServiceErrorNumber(), 75);

    // The number picks the call that fails. FindFirst gives the first name and one FindNext the
    // second, so the critical error strikes while the third is sought.
    platform::InjectFault(DosOp::FindNext, 2, Critical(2));
    int16_t count = -1;
    // Run has to report a normal return: the service turns the critical error into error 71
    // instead of ending the program.
    EXPECT_EQ(machine_->Run([&] { count = services::CountFiles("*.ZIP"); }),
              TestMachine::kReturned);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(services::ServiceErrorNumber(), 71);

    // The loader keeps what it filled before the critical error.
    std::vector<std::string> names = NameArray("*.ZIP", 3);
    platform::InjectFault(DosOp::FindNext, 2, Critical(2));
    EXPECT_EQ(machine_->Run([&] { services::LoadFileNames(names); }), TestMachine::kReturned);
    EXPECT_EQ(services::ServiceErrorNumber(), 71);
    // These two were stored before the failing call; the third element still has its blanks.
    EXPECT_NE(names[1], std::string(12, ' '));
    EXPECT_NE(names[2], std::string(12, ' '));
    EXPECT_EQ(names[3], std::string(12, ' '));
}

TEST(CompareText, BytesDecideThenLength) {
    struct Row {
        std::string x;
        std::string y;
        int16_t order;
    };
    // The result is exactly -1, 0 or 1. The first differing byte decides: in the third row 2Eh
    // stands against 31h. "AB" and "ABC" agree as far as the shorter goes, so the shorter comes
    // first. 80h is 128 and ranks above "A", which a signed comparison would turn round.
    const Row rows[] = {
        {"A", "B", -1},
        {"B", "A", 1},
        {"A.ZIP       ", "A1.ZIP      ", -1},  // the point is below the digit
        {"ABC", "ABC", 0},
        {"AB", "ABC", -1},
        {"ABC", "AB", 1},
        {"", "", 0},
        {"", "A", -1},
        {"Z", "a", -1},    // capitals before small letters
        {"\x80", "A", 1},  // bytes count unsigned
        {"\xFF", "\x7F", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << '"' << row.x << "\" vs \"" << row.y << '"');
        EXPECT_EQ(services::CompareText(row.x, row.y), row.order);
    }
}

TEST(SortNames, ByteOrderAscendingAndDescending) {
    // The point, 2Eh, puts A.ZIP before AB.ZIP, and the small a, 61h, comes after every capital.
    const std::vector<std::string> ascending = {Padded("A.ZIP"), Padded("AB.ZIP"), Padded("B.ZIP"),
                                                Padded("a.zip")};
    std::vector<std::string> names = {Padded("B.ZIP"), Padded("a.zip"), Padded("A.ZIP"),
                                      Padded("AB.ZIP")};
    services::SortNames(names.data(), 4, 0);
    EXPECT_EQ(names, ascending);
    // Starts from the ascending result of the call above, so every element has to move.
    services::SortNames(names.data(), 4, -1);
    EXPECT_EQ(names, std::vector<std::string>(ascending.rbegin(), ascending.rend()));
    services::SortNames(names.data(), 4, 7);  // every value but 0 is descending
    EXPECT_EQ(names, std::vector<std::string>(ascending.rbegin(), ascending.rend()));
}

TEST(SortNames, CountsBelowTwoChangeNothing) {
    // In descending order, so that any sorting at all would show.
    const std::vector<std::string> original = {"C", "B", "A"};
    for (int16_t count : {0, 1, -1, -32768}) {
        SCOPED_TRACE(count);
        std::vector<std::string> names = original;
        services::SortNames(names.data(), count, 0);
        EXPECT_EQ(names, original);
    }
}

TEST(SortNames, SortsOnlyTheRangeAndExchangesWholeTexts) {
    // The texts differ in length, and each must arrive whole, neither cut nor padded to fit its
    // new place.
    std::vector<std::string> names = {"*.*", "LONGER NAME", "B", "AA", "Z"};
    services::SortNames(&names[1], 3, 0);
    EXPECT_EQ(names, (std::vector<std::string>{"*.*", "AA", "B", "LONGER NAME", "Z"}));
}

// The quicksort against the standard library on many shapes of table, with duplicates.
TEST(SortNames, AgreesWithStdSort) {
    // The fixed seed gives the same tables on each run with the same library, so a failing table
    // number can be looked at again.
    std::mt19937 random(20240611);
    // The argument is the highest letter offset, inclusive: 0 gives only A, 1 gives A and B, 25
    // the whole alphabet. Small alphabets make many duplicates, and length 0 brings in empty
    // texts.
    auto randomName = [&](int alphabet) {
        std::string name;
        int length = std::uniform_int_distribution<int>(0, 12)(random);
        for (int i = 0; i < length; ++i)
            name +=
                static_cast<char>('A' + std::uniform_int_distribution<int>(0, alphabet)(random));
        return name;
    };
    std::vector<std::vector<std::string>> tables;
    for (int n = 2; n <= 40; ++n) {
        for (int alphabet : {0, 1, 25}) {
            std::vector<std::string> table;
            for (int i = 0; i < n; ++i) table.push_back(randomName(alphabet));
            tables.push_back(table);
        }
    }
    std::vector<std::string> large;
    for (int i = 0; i < 20000; ++i) large.push_back(Padded(randomName(25)));
    tables.push_back(large);
    // Sorted, reversed, rising-then-falling and all-equal tables are shapes on which a quicksort
    // with a poor choice of pivot becomes very slow or recurses deeply.
    std::vector<std::string> sorted = large;
    std::sort(sorted.begin(), sorted.end());
    tables.push_back(sorted);
    tables.push_back(std::vector<std::string>(sorted.rbegin(), sorted.rend()));
    std::vector<std::string> organ(sorted.begin(), sorted.begin() + 10000);
    // The lower half rises, then the upper half falls from the largest name, so the greatest
    // values stand in the middle.
    organ.insert(organ.end(), sorted.rbegin(), sorted.rbegin() + 10000);
    tables.push_back(organ);
    // The largest table a 16-bit count can describe, and every comparison in it is a tie.
    tables.push_back(std::vector<std::string>(32767, "SAME.ZIP    "));

    for (std::size_t t = 0; t < tables.size(); ++t) {
        for (int16_t descending : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "table " << t << " of " << tables[t].size()
                                            << (descending ? ", descending" : ", ascending"));
            // A new copy for each direction, so that the descending sort does not start from the
            // ascending result.
            std::vector<std::string> names = tables[t];
            std::vector<std::string> expected = tables[t];
            // std::string also compares bytes as unsigned and puts the shorter text first, so the
            // two orders agree. Equal texts cannot be told apart, so their order among themselves
            // does not matter.
            std::sort(expected.begin(), expected.end());
            if (descending) std::reverse(expected.begin(), expected.end());
            // The cast loses nothing, as no table is longer than 32,767.
            services::SortNames(names.data(), static_cast<int16_t>(names.size()), descending);
            ASSERT_EQ(names, expected);
        }
    }
}

}  // namespace
