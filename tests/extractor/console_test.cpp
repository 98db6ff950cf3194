// The report on an output stream: lines, and the progress of large files on a terminal.
#include "extractor/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "extractor/entry_names.h"

namespace {

std::string Written(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
    return text;
}

TEST(ConsoleTest, ShowsProgressInPlaceOnATerminalAndCoversIt) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    extractor::Console console{file, true, 0, 80};
    extractor::ShowProgress(console, "big.bin", 5);
    extractor::ShowProgress(console, "big.bin", 60);
    extractor::PrintLine(console, "Extracted: big.bin");
    extractor::PrintLine(console, "Extracted: next.txt");
    // The first line covers all of the progress text ("Extracting: big.bin  60%", 24 columns).
    EXPECT_EQ(Written(file),
              "\rExtracting: big.bin  5%\rExtracting: big.bin  60%"
              "\rExtracted: big.bin      \nExtracted: next.txt\n");
    std::fclose(file);
}

TEST(ConsoleTest, ShowsNoProgressElsewhere) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    extractor::Console console{file, false, 0, 80};
    extractor::ShowProgress(console, "big.bin", 50);
    extractor::PrintLine(console, "Extracted: big.bin");
    EXPECT_EQ(Written(file), "Extracted: big.bin\n");
    std::fclose(file);
}

// A name of wide letters fits the terminal's width in columns, not bytes or characters, so that
// the line never wraps and the CR returns to its start.
TEST(ConsoleTest, CutsTheProgressOfAWideNameToTheTerminalsWidth) {
    std::string name;
    for (int i = 0; i < 30; ++i) name += "\xE6\x97\xA5";  // 日, two columns each
    for (const std::size_t width : {40u, 80u}) {
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        extractor::Console console{file, true, 0, width};
        extractor::ShowProgress(console, name + ".bin", 38);
        const std::string shown = Written(file);
        ASSERT_EQ(shown.substr(0, 13), "\rExtracting: ");
        EXPECT_LT(extractor::ColumnsOf(shown.substr(1)), width) << shown;
        EXPECT_GE(extractor::ColumnsOf(shown.substr(1)), width - 6) << shown;
        EXPECT_NE(shown.find(".bin  38%"), std::string::npos) << shown;
        std::fclose(file);
    }
}

TEST(ConsoleTest, FinishesACutProgressLineBeforeWhatFollows) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    extractor::Console console{file, true, 0, 80};
    extractor::CutProgress(console);  // nothing shown: nothing to finish
    extractor::ShowProgress(console, "big.bin", 38);
    extractor::CutProgress(console);
    extractor::PrintLine(console, "Cannot write big.bin: No space left on device");
    EXPECT_EQ(Written(file),
              "\rExtracting: big.bin  38%\nCannot write big.bin: No space left on device\n");
    std::fclose(file);
}

}  // namespace

// A shortened name keeps each letter with the accents that follow it: the cut never falls
// between a letter and its combining mark, whatever the room.
TEST(ConsoleTest, AShortenedNameKeepsEachLetterWithItsCombiningMarks) {
    std::string name;
    for (int i = 0; i < 20; ++i) name += "e\xCC\x81";  // e and U+0301, one column
    for (std::size_t columns = 8; columns <= 14; ++columns) {
        SCOPED_TRACE(columns);
        const std::string shortened = extractor::ShortenedName(name + ".txt", columns);
        ASSERT_EQ(shortened.substr(0, 3), "...");
        EXPECT_NE(shortened.substr(3, 2), "\xCC\x81") << "a mark without its letter";
        EXPECT_LE(extractor::ColumnsOf(shortened), columns);
        EXPECT_EQ(shortened.substr(shortened.size() - 4), ".txt");
    }
}
