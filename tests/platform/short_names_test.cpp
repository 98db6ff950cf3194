// The 8.3 names of host entries, apart from any directory: which names keep themselves, how
// aliases are made, and that every name of an awkward directory gets a distinct safe one.
#include "short_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/awkward_names.h"

using platform::IsLegalShortName;
using platform::ShortNamesOf;

namespace {

// One directory per row: shortNames[i] is the alias expected for hostNames[i]. The names go in
// together because an alias depends on its neighbours, through collisions.
struct AliasCase {
    std::vector<std::string> hostNames;
    std::vector<std::string> shortNames;
};

// The brackets make blanks and empty names visible in a failure trace: "a  b.zip" shows as "[a
// b.zip]".
std::string Shown(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += "[" + name + "]";
    return text;
}

// The awkward directory, and ".." that only a listing can hold.
std::vector<std::string> AwkwardNames() {
    std::vector<std::string> names = testing_support::AwkwardHostNames();
    names.push_back("..");
    return names;
}

}  // namespace

TEST(ShortNames, LegalNamesAndAliasesFollowTheDosRules) {
    // A host name that is already a legal upper-case short name keeps itself, wherever it stands
    // in the list. The others are served in byte order: "Foo.Zip" sorts before "foo.zip", so
    // beside "FOO.ZIP" they get ~1 and ~2, and without it "Foo.Zip" takes the plain name. A number
    // held by a real name is passed over: "LONGFI~1.HTM" pushes "longfilename.html" to ~2.
    // Dropping or cutting any character forces a number even if the rest would fit, as "abc.defg"
    // gives "ABC~1.DEF"; a base with nothing left is the number alone, "~1.ZIP".
    const std::vector<AliasCase> cases = {
        {{"readme.txt"}, {"README.TXT"}},
        {{"Foo.Zip"}, {"FOO.ZIP"}},
        {{"A.ZIP", "a.zip"}, {"A.ZIP", "A~1.ZIP"}},
        {{"a.zip", "A.ZIP"}, {"A~1.ZIP", "A.ZIP"}},
        {{"foo.zip", "Foo.Zip", "FOO.ZIP"}, {"FOO~2.ZIP", "FOO~1.ZIP", "FOO.ZIP"}},
        {{"foo.zip", "Foo.Zip"}, {"FOO~1.ZIP", "FOO.ZIP"}},
        {{"My Archive.zip"}, {"MYARCH~1.ZIP"}},
        {{"longfilename.html"}, {"LONGFI~1.HTM"}},
        {{"longfilename.html", "LONGFI~1.HTM"}, {"LONGFI~2.HTM", "LONGFI~1.HTM"}},
        {{"archive.tar.gz"}, {"ARCHIV~1.GZ"}},
        {{"x.y.z"}, {"XY~1.Z"}},
        {{".profile"}, {"PROFIL~1"}},
        {{".ab"}, {"AB~1"}},
        {{"name."}, {"NAME~1"}},
        {{"abc.defg"}, {"ABC~1.DEF"}},
        {{"100%.zip"}, {"100~1.ZIP"}},
        {{"a b"}, {"AB~1"}},
        {{"caf\xc3\xa9.zip"}, {"CAF~1.ZIP"}},
        {{"\xff\xfe.zip"}, {"~1.ZIP"}},
        {{"..."}, {"~1"}},
        {{"ab.zip", "a b.zip", "a  b.zip"}, {"AB.ZIP", "AB~2.ZIP", "AB~1.ZIP"}},
        {{"x~1", "x.y.z"}, {"X~1", "XY~1.Z"}},
        {{"x~1.z", "x..z"}, {"X~1.Z", "X~2.Z"}},
    };
    for (const AliasCase& row : cases) {
        SCOPED_TRACE(Shown(row.hostNames));
        EXPECT_EQ(ShortNamesOf(row.hostNames), row.shortNames);
    }
}

TEST(ShortNames, NumbersGrowIntoTheBaseInByteOrder) {
    std::vector<std::string> names;
    for (int i = 1; i <= 12; ++i) names.push_back("verylongname" + std::to_string(i) + ".txt");
    // The alias of verylongname<i> is at index i - 1, since results keep the order of the input
    // whatever order the numbers are dealt in.
    std::vector<std::string> shortNames = ShortNamesOf(names);
    // Byte order: 1, 10, 11, 12, 2, 3, ... 9.
    EXPECT_EQ(shortNames[0], "VERYLO~1.TXT");   // verylongname1
    EXPECT_EQ(shortNames[9], "VERYLO~2.TXT");   // verylongname10
    EXPECT_EQ(shortNames[11], "VERYLO~4.TXT");  // verylongname12
    EXPECT_EQ(shortNames[1], "VERYLO~5.TXT");   // verylongname2
    EXPECT_EQ(shortNames[5], "VERYLO~9.TXT");   // verylongname6
    // The tenth alias needs two digits, so the base gives up a letter: VERYL, the tilde and 10
    // fill the eight characters exactly.
    EXPECT_EQ(shortNames[6], "VERYL~10.TXT");   // verylongname7
    EXPECT_EQ(shortNames[8], "VERYL~12.TXT");   // verylongname9
}

TEST(ShortNames, TheResultDependsOnTheSetOfNamesOnly) {
    std::vector<std::string> names = AwkwardNames();
    std::vector<std::string> shortNames = ShortNamesOf(names);
    std::vector<std::string> reversed(names.rbegin(), names.rend());
    std::vector<std::string> shortOfReversed = ShortNamesOf(reversed);
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        // Name i of the list stands at size - 1 - i in the reversed one; of three names, index 0
        // is compared with index 2.
        EXPECT_EQ(shortNames[i], shortOfReversed[names.size() - 1 - i]);
    }
}

TEST(ShortNames, EveryAwkwardNameGetsADistinctSafeName) {
    std::vector<std::string> names = AwkwardNames();
    std::vector<std::string> shortNames = ShortNamesOf(names);
    // Fatal, because the loop below indexes shortNames by positions in names.
    ASSERT_EQ(shortNames.size(), names.size());
    std::set<std::string> seen;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = shortNames[i];
        SCOPED_TRACE(names[i] + " -> " + name);
        EXPECT_TRUE(IsLegalShortName(name));
        // Comparing exact strings is enough to find clashes that ignore case, since the character
        // check below admits no lower-case letters.
        EXPECT_TRUE(seen.insert(name).second) << "given twice";
        for (char c : name) {
            // Stricter than IsLegalShortName, which accepts lower case as well: an alias handed
            // out must be upper case.
            bool safe = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        std::string("!#$()-@_{}~.").find(c) != std::string::npos;
            EXPECT_TRUE(safe) << "character " << static_cast<int>(static_cast<unsigned char>(c));
        }
    }
}

TEST(ShortNames, LegalityOfNames) {
    // A legal name has a base of one to eight characters and, after a single dot, an extension of
    // one to three. So "ABCDEFGH.ZIP" just fits, while "ABCDEFGHI" and "A.ZIPX" are one character
    // too long. Lower case is legal here, although ShortNamesOf turns "readme.txt" into
    // "README.TXT".
    const std::vector<std::pair<std::string, bool>> cases = {
        {"A", true},         {"ABCDEFGH.ZIP", true}, {"abc.z", true},      {"X~1.TXT", true},
        {"A-B_C.$$$", true}, {"(1){2}!@.~#", true},  {"ABCDEFGHI", false}, {"A.ZIPX", false},
        {"A.B.C", false},    {".A", false},          {"A.", false},        {"", false},
        {".", false},        {"..", false},          {"A B", false},       {"A%B", false},
        {"A&B", false},      {"A^B", false},         {"A'B", false},       {"A+B", false},
        {"A*", false},       {"A?", false},          {"\xe9", false},      {"A\\B", false},
    };
    for (const auto& [name, legal] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(IsLegalShortName(name), legal);
    }
}
