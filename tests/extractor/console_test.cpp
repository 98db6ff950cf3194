// The report on an output stream: lines, and the progress of large files on a terminal.
#include "extractor/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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
    extractor::Console console{file, true, 0};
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
    extractor::Console console{file, false, 0};
    extractor::ShowProgress(console, "big.bin", 50);
    extractor::PrintLine(console, "Extracted: big.bin");
    EXPECT_EQ(Written(file), "Extracted: big.bin\n");
    std::fclose(file);
}

}  // namespace
