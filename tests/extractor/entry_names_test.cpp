// The names of extracted files and how names are shown.
#include "extractor/entry_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extractor/console.h"

namespace {

// Checks the pure string functions that turn stored names into file names and into text for the
// terminal. Most tests walk a table of inputs and expected results, naming the failing row in the
// message; nothing touches the file system. FlatCase is also the row type of the extension test,
// where its second field holds the completed archive name.
struct FlatCase {
    const char* stored;
    const char* flat;
};

// Both slashes separate parts, and a drive prefix goes too. An empty result means that no usable
// name is left. In "d:ir/x:y" only the last part counts, and its colon stays because "x:" does not
// open the stored name.
TEST(EntryNamesTest, KeepsOnlyTheLastPartOfAStoredName) {
    const std::vector<FlatCase> cases = {
        {"plain.txt", "plain.txt"},
        {"dir/sub/file.txt", "file.txt"},
        {"dir\\sub\\file.txt", "file.txt"},
        {"/absolute/file.txt", "file.txt"},
        {"\\absolute\\file.txt", "file.txt"},
        {"../../escape.txt", "escape.txt"},
        {"..\\..\\escape.txt", "escape.txt"},
        {"C:\\DOS\\file.txt", "file.txt"},
        {"c:file.txt", "file.txt"},
        {"C:", ""},
        {"dir/", ""},
        {"dir/..", ""},
        {"dir/.", ""},
        {"..", ""},
        {"", ""},
        {"dir/.hidden", ".hidden"},
        {"dir/name with blanks ", "name with blanks "},
        {"d:ir/x:y", "x:y"},
    };
    for (const FlatCase& row : cases)
        EXPECT_EQ(extractor::FlatName(row.stored), row.flat) << "stored: " << row.stored;
}

TEST(EntryNamesTest, TellsDirectoryEntriesByTheirClosingSeparator) {
    EXPECT_TRUE(extractor::NamesDirectory("dir/"));
    EXPECT_TRUE(extractor::NamesDirectory("dir\\"));
    EXPECT_FALSE(extractor::NamesDirectory("dir"));
    EXPECT_FALSE(extractor::NamesDirectory(""));
}

struct PrintableCase {
    const char* label;
    std::string name;
    std::string shown;
};

// A valid but unprintable character becomes one question mark, whatever its length: C2 9B gives
// one. Bytes that form no valid character give one each, so the three bytes of the surrogate give
// three.
TEST(EntryNamesTest, ShowsOnlyPrintableCharacters) {
    const std::vector<PrintableCase> cases = {
        {"ASCII", "read me.txt", "read me.txt"},
        {"UTF-8", "caf\xC3\xA9 \xE2\x94\x82 \xF0\x9F\x98\x80",
         "caf\xC3\xA9 \xE2\x94\x82 \xF0\x9F\x98\x80"},
        {"escape sequence", "a\x1B[31mb", "a?[31mb"},
        {"line ends", "a\r\nb", "a??b"},
        {"delete", "a\x7F", "a?"},
        {"C1 control",
         "a\xC2\x9B"
         "31m",
         "a?31m"},
        {"no-break space stays", "a\xC2\xA0z", "a\xC2\xA0z"},
        {"stray continuation byte", "a\x80z", "a?z"},
        {"cut sequence", "a\xE2\x94", "a??"},
        {"overlong slash", "a\xC0\xAFz", "a??z"},
        {"surrogate", "a\xED\xA0\x80z", "a???z"},
        {"wide letters stay", "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
    };
    for (const PrintableCase& row : cases)
        EXPECT_EQ(extractor::Printable(row.name), row.shown) << row.label;
}

// Each invalid byte becomes an underscore, including a lead byte such as C3 that is cut off at the
// end.
TEST(EntryNamesTest, ReplacesWhatIsNotUtf8InAHostName) {
    EXPECT_EQ(extractor::ValidUtf8("bad\xFF\xFE.txt"), "bad__.txt");
    EXPECT_EQ(extractor::ValidUtf8("caf\xC3\xA9\xC3"), "caf\xC3\xA9_");
}

// Only a dot in the last part counts as an extension, so DIR.X\ARCHIVE still gets one.
TEST(EntryNamesTest, SuppliesZipWhenTheLastPartHasNoExtension) {
    const std::vector<FlatCase> cases = {
        {"GAMES", "GAMES.ZIP"},
        {"GAMES.ZIP", "GAMES.ZIP"},
        {"games.zip", "games.zip"},
        {"OLD.ARC", "OLD.ARC"},
        {"..\\ARCHIVE", "..\\ARCHIVE.ZIP"},
        {"DIR.X\\ARCHIVE", "DIR.X\\ARCHIVE.ZIP"},
        {"./dir.d/archive", "./dir.d/archive.ZIP"},
    };
    for (const FlatCase& row : cases)
        EXPECT_EQ(extractor::WithZipExtension(row.stored), row.flat) << row.stored;
}

TEST(EntryNamesTest, ShortensLongNamesFromTheFront) {
    EXPECT_EQ(extractor::ShortenedName("short.txt", 20), "short.txt");
    // The dots take 3 of the 10 columns and leave 7 for the end of the name, "xyz.txt".
    EXPECT_EQ(extractor::ShortenedName("abcdefghijklmnopqrstuvwxyz.txt", 10), "...xyz.txt");
    // Characters, not bytes, are counted and never cut apart.
    EXPECT_EQ(extractor::ShortenedName("\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC", 5),
              "...\xC3\xB6\xC3\xBC");
    EXPECT_EQ(extractor::ColumnsOf("\xC3\xA4x\xE2\x94\x82"), 3u);
    // Wide letters take two columns, combining marks none; a wide letter is never cut in half.
    EXPECT_EQ(extractor::ColumnsOf("\xE6\x97\xA5\xE6\x9C\xAC.txt"), 8u);
    EXPECT_EQ(extractor::ColumnsOf("e\xCC\x81"), 1u);
    const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // 日本語, 6 columns
    EXPECT_EQ(extractor::ShortenedName(japanese, 6), japanese);
    // Five columns less three for the dots leave two, enough for one wide letter.
    EXPECT_EQ(extractor::ShortenedName(japanese, 5), "...\xE8\xAA\x9E");
    // Here only one column is left, too narrow for a wide letter, so the result is the dots alone
    // and stays below the limit.
    EXPECT_EQ(extractor::ShortenedName(japanese, 4), "...");
}

}  // namespace
