// The two line splitters over tables of bytes: DOS text lines (SHELL.RUN) and batch lines.
#include "platform/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The bytes of a literal, NULs included.
template <std::size_t N>
std::string Bytes(const char (&text)[N]) {
    // The explicit length keeps NULs inside the text, where a plain conversion would stop at the
    // first; N - 1 leaves out the literal's own terminator.
    return std::string(text, N - 1);
}

// The same bytes go through both splitters; textLines is what SplitTextLines must give and
// batchLines what SplitBatchLines must give.
struct Row {
    std::string name;
    std::string bytes;
    std::vector<std::string> textLines;
    std::vector<std::string> batchLines;
};

std::string Shown(const std::string& bytes) {
    std::string shown;
    for (char c : bytes) {
        // Through unsigned char, a byte such as FFh prints as <FF> and fits the buffer, instead of
        // being widened as a negative number. "a\r\n" shows as "a<0D><0A>".
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F) {
            shown += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<%02X>", u);
            shown += hex;
        }
    }
    return shown;
}

}  // namespace

TEST(TextLinesTest, BothReadersSplitEveryKindOfLineEnd) {
    const std::string longLine(100000, 'x');
    // The splitters differ over a LF without a CR before it: the text reader keeps it in the line,
    // the batch reader ends the line there, so "a\r\n\nb" gives "a", "\nb" or "a", "", "b". NULs
    // vanish before line ends are paired, so CR NUL LF is one end. A line end at the close of the
    // file adds no empty line. Some literals are split after \x1A because a following a to f would
    // be read as part of the escape.
    const std::vector<Row> rows = {
        {"empty file", Bytes(""), {}, {}},
        {"no line end", Bytes("one"), {"one"}, {"one"}},
        {"CR LF", Bytes("one\r\ntwo\r\n"), {"one", "two"}, {"one", "two"}},
        {"CR alone", Bytes("one\rtwo\r"), {"one", "two"}, {"one", "two"}},
        {"LF alone", Bytes("one\ntwo"), {"one\ntwo"}, {"one", "two"}},
        {"LF at the end", Bytes("one\n"), {"one\n"}, {"one"}},
        {"LF first", Bytes("\none"), {"\none"}, {"", "one"}},
        {"LF CR LF", Bytes("a\n\r\nb"), {"a\n", "b"}, {"a", "", "b"}},
        {"LF LF", Bytes("a\n\nb"), {"a\n\nb"}, {"a", "", "b"}},
        {"CR CR LF", Bytes("a\r\r\nb"), {"a", "", "b"}, {"a", "", "b"}},
        {"CR LF LF", Bytes("a\r\n\nb"), {"a", "\nb"}, {"a", "", "b"}},
        {"empty lines", Bytes("a\r\n\r\nb"), {"a", "", "b"}, {"a", "", "b"}},
        {"one empty line", Bytes("\r\n"), {""}, {""}},
        {"one CR", Bytes("\r"), {""}, {""}},
        {"NUL dropped", Bytes("n\0u\0l\r\n"), {"nul"}, {"nul"}},
        {"CR NUL LF", Bytes("n\0ul\r\0\nx"), {"nul", "x"}, {"nul", "x"}},
        {"NUL only", Bytes("\0"), {}, {}},
        {"NUL after the last end", Bytes("a\r\n\0"), {"a"}, {"a"}},
        {"Ctrl+Z ends the file",
         Bytes("end\r\n\x1A"
               "after\r\n"),
         {"end"},
         {"end"}},
        {"Ctrl+Z inside a line", Bytes("cut\x1Ahere"), {"cut"}, {"cut"}},
        {"Ctrl+Z first",
         Bytes("\x1A"
               "a\r\n"),
         {},
         {}},
        {"CR before Ctrl+Z", Bytes("a\r\x1A\n"), {"a"}, {"a"}},
        {"other controls kept", Bytes("a\tb\x1B[c\x7F\r"), {"a\tb\x1B[c\x7F"}, {"a\tb\x1B[c\x7F"}},
        {"bytes above 7Fh kept", Bytes("\xB3\xFF\r\n"), {"\xB3\xFF"}, {"\xB3\xFF"}},
        {"a long line", longLine + "\r\n" + longLine, {longLine, longLine}, {longLine, longLine}},
    };
    for (const Row& row : rows) {
        // Forty bytes are enough to recognise a row and keep the long lines from flooding the
        // trace.
        SCOPED_TRACE(row.name + ": " + Shown(row.bytes.substr(0, 40)));
        EXPECT_EQ(platform::SplitTextLines(row.bytes), row.textLines);
        EXPECT_EQ(platform::SplitBatchLines(row.bytes), row.batchLines);
    }
}

TEST(TextLinesTest, LinesJoinedByCarriageReturnsComeBackAsBatchLines) {
    // SHELL.BAT holds the lines of SHELL.RUN joined by bare CRs on one of its lines; the batch
    // reader gives them back one by one, a LF kept inside a line splitting it once more.
    std::vector<std::string> text = platform::SplitTextLines(Bytes("ls -l\r\n\r\nless A\nB\r\n"));
    // Fatal, because the three elements are indexed right below.
    ASSERT_EQ(text, (std::vector<std::string>{"ls -l", "", "less A\nB"}));
    std::string joined = text[0] + "\r" + text[1] + "\r" + text[2];
    // The LF inside the third text line makes two batch lines of it, so three joined lines come
    // back as four between the CD and C: lines.
    EXPECT_EQ(platform::SplitBatchLines("CD X\r\n" + joined + "\r\nC:\r\n"),
              (std::vector<std::string>{"CD X", "ls -l", "", "less A", "B", "C:"}));
}
