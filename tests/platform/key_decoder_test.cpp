/*
 * Checks that terminal input bytes become the right key, Alt and mouse events, with times passed
 * in as plain numbers so that no test has to sleep. Bytes go through a KeyDecoder into a list of
 * events, which is turned into a short text and compared with the expected one. One table of
 * inputs is decoded both whole and byte by byte, since a read may end anywhere in a sequence.
 * Further tests add the key strings of a terminal, which take precedence, and move the clock to
 * settle unfinished input.
 */
#include "key_decoder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/terminal.h"

namespace platform {
namespace {

// Events as short words: "K1E61" a key (scan code and character in hex), "KA1E00" one typed
// with Alt, "A+" and "A-" Alt reports, "M72,32,1" a mouse report (x, y, buttons).
std::string Describe(const std::vector<InputEvent>& events) {
    std::string out;
    for (const InputEvent& e : events) {
        // The blank goes between words only, so an empty list gives "", which is how a row says
        // that its bytes produce no event.
        if (!out.empty()) out += ' ';
        char word[32];
        switch (e.kind) {
            case InputEvent::Kind::Key:
                std::snprintf(word, sizeof word, "K%s%02X%02X", e.altCombination ? "A" : "",
                              e.key.scan, e.key.character);
                break;
            case InputEvent::Kind::AltPress:
                std::snprintf(word, sizeof word, "A+");
                break;
            case InputEvent::Kind::AltRelease:
                std::snprintf(word, sizeof word, "A-");
                break;
            case InputEvent::Kind::Mouse:
                std::snprintf(word, sizeof word, "M%d,%d,%u", e.x, e.y, e.buttons);
                break;
        }
        out += word;
    }
    return out;
}

// Makes the bytes of a row readable in a failure message: "\x1b[A" becomes "ESC [A", and
// "\xc3\xa9" becomes "\xC3\xA9" in visible characters.
std::string Printable(const std::string& bytes) {
    std::string out;
    // Unsigned, so that bytes from 0x80 up compare as large values and print as two hex digits,
    // whatever the sign of char.
    for (unsigned char c : bytes) {
        if (c == 0x1B) {
            out += "ESC ";
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The events of `bytes` read at once, by a decoder that knows the terminal's `keyStrings`.
std::string DecodeWhole(const std::string& bytes, const std::vector<KeyString>& keyStrings = {}) {
    KeyDecoder decoder;
    decoder.keyStrings = keyStrings;
    std::vector<InputEvent> events;
    // No timeout follows, so the expected events are those the bytes settle by themselves. An
    // unfinished sequence at the end would give nothing here.
    DecodeBytes(decoder, bytes, 0, events);
    return Describe(events);
}

// The same, read byte by byte.
std::string DecodeByteByByte(const std::string& bytes,
                             const std::vector<KeyString>& keyStrings = {}) {
    KeyDecoder decoder;
    decoder.keyStrings = keyStrings;
    std::vector<InputEvent> events;
    // Each byte is a read of its own but comes at the same time 0, so the decoder has to keep the
    // unfinished part between calls and the escape timeout cannot run out in between.
    for (char c : bytes) DecodeBytes(decoder, std::string(1, c), 0, events);
    return Describe(events);
}

// Letters beyond ASCII come in the locale's encoding, UTF-8 on the terminal.
class KeyDecoderTest : public testing::Test {
  protected:
    // The decoder turns multibyte input into characters by the current locale, so without a UTF-8
    // one the rows with letters beyond ASCII would fail. The ASSERT stops the test if the system
    // lacks this locale.
    void SetUp() override { ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr); }
};

struct Row {
    // A std::string made from a literal ends at the first NUL, which is why the row for the zero
    // byte builds its string by count.
    std::string bytes;
    std::string events;
};

// Some literals are split, as in "\x1b" "a", because a hex escape takes in all hex digits that
// follow: unsplit, the letter a would become part of the escape.
const std::vector<Row>& Rows() {
    // Mouse reports count cells from 1 and events count pixels from 0, with 8 to a cell: column
    // 10, row 5 gives (10-1)*8 = 72 and (5-1)*8 = 32. Positions beyond 80 by 25 are held at the
    // last cell, 79*8 = 632 and 24*8 = 192. Pressed buttons add up, so 1 and then 2 gives 3, and a
    // move reported without a button clears one whose release was not seen.
    static const std::vector<Row> rows = {
        // Letters, digits and punctuation with the scan codes of their keys.
        {"a", "K1E61"},
        {"A", "K1E41"},
        {"z", "K2C7A"},
        {"m", "K326D"},
        {"1", "K0231"},
        {"!", "K0221"},
        {"0", "K0B30"},
        {")", "K0B29"},
        {"-", "K0C2D"},
        {"_", "K0C5F"},
        {"=", "K0D3D"},
        {"+", "K0D2B"},
        {" ", "K3920"},
        {"/", "K352F"},
        {"?", "K353F"},
        {";", "K273B"},
        {"\"", "K2822"},
        {"`", "K2960"},
        {"\\", "K2B5C"},
        {"|", "K2B7C"},
        {"[", "K1A5B"},
        {"}", "K1B7D"},
        {",", "K332C"},
        {">", "K343E"},
        {"ab\x1b[Ac", "K1E61 K3062 K4800 K2E63"},
        // Enter, Tab, Backspace and the Ctrl+letters.
        {"\r", "K1C0D"},
        {"\n", "K240A"},
        {"\t", "K0F09"},
        {"\x7f", "K0E08"},
        {"\x08", "K0E08"},
        {"\x01", "K1E01"},
        {"\x03", "K2E03"},
        {"\x11", "K1011"},
        {"\x1a", "K2C1A"},
        {std::string(1, '\0'), "K0300"},
        // Alt as an ESC prefix.
        {"\x1b"
         "a",
         "KA1E00"},
        {"\x1bQ", "KA1000"},
        {"\x1bm", "KA3200"},
        {"\x1b"
         "1",
         "KA7800"},
        {"\x1b"
         "9",
         "KA8000"},
        {"\x1b"
         "0",
         "KA8100"},
        {"\x1b!", "KA7800"},
        {"\x1b-", "KA8200"},
        {"\x1b=", "KA8300"},
        {"\x1b.", ""},
        {"\x1b\r", ""},
        {"\x1b\x7f", ""},
        {"\x1b\xc3\xa9", ""},
        // The grey cursor keys as their keypad twins, CSI and SS3 forms.
        {"\x1b[A", "K4800"},
        {"\x1b[B", "K5000"},
        {"\x1b[D", "K4B00"},
        {"\x1b[C", "K4D00"},
        {"\x1b[H", "K4700"},
        {"\x1b[F", "K4F00"},
        {"\x1b[1~", "K4700"},
        {"\x1b[7~", "K4700"},
        {"\x1b[4~", "K4F00"},
        {"\x1b[8~", "K4F00"},
        {"\x1b[5~", "K4900"},
        {"\x1b[6~", "K5100"},
        {"\x1b[2~", "K5200"},
        {"\x1b[3~", "K5300"},
        {"\x1bOA", "K4800"},
        {"\x1bOB", "K5000"},
        {"\x1bOD", "K4B00"},
        {"\x1bOC", "K4D00"},
        {"\x1bOH", "K4700"},
        {"\x1bOF", "K4F00"},
        // ... with modifier parameters.
        {"\x1b[1;2A", "K4800"},
        {"\x1b[1;2D", "K4B00"},
        {"\x1b[1;5D", "K7300"},
        {"\x1b[1;5C", "K7400"},
        {"\x1b[1;5H", "K7700"},
        {"\x1b[1;5F", "K7500"},
        {"\x1b[5;5~", "K8400"},
        {"\x1b[6;5~", "K7600"},
        {"\x1b[3;2~", "K5300"},
        {"\x1b[1;5A", ""},
        {"\x1b[1;3A", ""},
        {"\x1b[1;9A", ""},
        {"\x1bO5D", "K7300"},
        {"\x1bO1;5C", "K7400"},
        {"\x1bO2B", "K5000"},
        // Function keys.
        {"\x1bOP", "K3B00"},
        {"\x1bOQ", "K3C00"},
        {"\x1bOR", "K3D00"},
        {"\x1bOS", "K3E00"},
        {"\x1b[11~", "K3B00"},
        {"\x1b[12~", "K3C00"},
        {"\x1b[13~", "K3D00"},
        {"\x1b[14~", "K3E00"},
        {"\x1b[15~", "K3F00"},
        {"\x1b[17~", "K4000"},
        {"\x1b[18~", "K4100"},
        {"\x1b[19~", "K4200"},
        {"\x1b[20~", "K4300"},
        {"\x1b[21~", "K4400"},
        {"\x1b[23~", ""},
        {"\x1b[24~", ""},
        {"\x1b[P", "K3B00"},
        {"\x1b[1;2P", "K5400"},
        {"\x1b[1;5S", "K6100"},
        {"\x1b[15;5~", "K6200"},
        {"\x1b[21;3~", "KA7100"},
        {"\x1b[[A", "K3B00"},
        {"\x1b[[E", "K3F00"},
        {"\x1b[12;40R", ""},
        {"\x1b[Z", "K0F00"},
        // The keypad in application mode.
        {"\x1bOp", "K5230"},
        {"\x1bOy", "K4939"},
        {"\x1bOM", "K1C0D"},
        {"\x1bOk", "K4E2B"},
        // The kitty keyboard protocol.
        {"\x1b[97u", "K1E61"},
        {"\x1b[97;1:1u", "K1E61"},
        {"\x1b[97;1:2u", "K1E61"},
        {"\x1b[97;1:3u", ""},
        {"\x1b[97;2u", "K1E41"},
        {"\x1b[97;65u", "K1E41"},
        {"\x1b[97;66u", "K1E61"},
        {"\x1b[49;2u", "K0221"},
        {"\x1b[49;66u", "K0221"},
        {"\x1b[97:65;2u", "K1E41"},
        {"\x1b[50;1;64u", "K0340"},
        {"\x1b[97;5u", "K1E01"},
        {"\x1b[99;5u", "K2E03"},
        {"\x1b[99;6u", "K2E03"},
        {"\x1b[99;5:3u", ""},
        {"\x1b[97;3u", "KA1E00"},
        {"\x1b[97;4u", "KA1E00"},
        {"\x1b[122;3u", "KA2C00"},
        {"\x1b[49;3u", "KA7800"},
        {"\x1b[48;3u", "KA8100"},
        {"\x1b[45;3u", "KA8200"},
        {"\x1b[44;3u", ""},
        {"\x1b[97;7u", ""},
        {"\x1b[97;9u", ""},
        {"\x1b[13u", "K1C0D"},
        {"\x1b[13;1:3u", ""},
        {"\x1b[9u", "K0F09"},
        {"\x1b[9;2u", "K0F00"},
        {"\x1b[127u", "K0E08"},
        {"\x1b[27u", "K011B"},
        {"\x1b[32u", "K3920"},
        {"\x1b[233u", "K0082"},
        {"\x1b[233;2u", "K0090"},
        {"\x1b[8364u", ""},
        {"\x1b[57362;5u", "K0000"},
        {"\x1b[57362u", ""},
        {"\x1b[57359;5u", "K0000"},
        {"\x1b[57443u", "A+"},
        {"\x1b[57443;3:2u", "A+"},
        {"\x1b[57443;3:1u\x1b[57443;1:3u", "A+ A-"},
        {"\x1b[57449;3:1u\x1b[102;3u\x1b[102;3:3u\x1b[57449;1:3u", "A+ KA2100 A-"},
        {"\x1b[57443u\x1b[57449u\x1b[57443;1:3u", "A+"},
        {"\x1b[57441;2u\x1b[57441;1:3u", ""},
        {"\x1b[57443u\x1b[O", "A+ A-"},
        {"\x1b[O\x1b[I", ""},
        {"\x1b[1;1:2A", "K4800"},
        {"\x1b[1;1:3A", ""},
        {"\x1b[2;1:3~", ""},
        {"\x1b[57399;129u", "K5230"},
        {"\x1b[57417u", "K4B00"},
        {"\x1b[57414u", "K1C0D"},
        {"\x1b[57376u", ""},
        {"\x1b[27;5;99~", "K2E03"},
        // SGR mouse reports.
        {"\x1b[<0;1;1M", "M0,0,1"},
        {"\x1b[<0;10;5M\x1b[<0;10;5m", "M72,32,1 M72,32,0"},
        {"\x1b[<2;3;4M", "M16,24,2"},
        {"\x1b[<1;1;1M", "M0,0,4"},
        {"\x1b[<0;1;1M\x1b[<2;1;1M\x1b[<0;1;1m", "M0,0,1 M0,0,3 M0,0,2"},
        {"\x1b[<32;2;2M", "M8,8,1"},
        {"\x1b[<34;2;2M", "M8,8,2"},
        {"\x1b[<35;3;3M", "M16,16,0"},
        {"\x1b[<0;3;3M\x1b[<35;4;3M", "M16,16,1 M24,16,0"},
        {"\x1b[<64;1;1M\x1b[<65;1;1M", ""},
        {"\x1b[<128;1;1M", ""},
        {"\x1b[<35;200;90M", "M632,192,0"},
        {"\x1b[<16;80;25M", "M632,192,1"},
        // Characters beyond ASCII.
        {"\xc3\xa9", "K0082"},
        {"\xc3\x9c", "K009A"},
        {"\xe2\x95\x90", "K00CD"},
        {"\xe2\x82\xac", ""},
        {"\xff"
         "a",
         "K1E61"},
        {"\xc3"
         "a",
         "K1E61"},
        {"\xe0\x80\x80", ""},
        // Unknown sequences leave no trace.
        {"\x1b[?1;2c", ""},
        {"\x1b[?11u", ""},
        {"\x1b[200~x\x1b[201~", "K2D78"},
        {"\x1b[99X", ""},
        {"\x1b[1 q", ""},
        {"\x1b[=5u", ""},
        {"\x1bOz", ""},
        {"\x1b[" + std::string(100, '1') + "~x", "K2D78"},
        {"\x1b[1;"
         "\x1b[A",
         "K4800"},
    };
    return rows;
}

// Every row gets a new decoder, so a button or Alt key left down in one row does not reach the
// next. In the rows with 57443 and 57449, the two Alt keys, "A+" comes once for both, and letting
// go of one gives no "A-" while the other is down. Losing the focus, "\x1b[O", releases Alt too,
// as its release would go to another window.
TEST_F(KeyDecoderTest, DecodesEveryKindOfInput) {
    for (const Row& row : Rows()) {
        SCOPED_TRACE(Printable(row.bytes));
        EXPECT_EQ(DecodeWhole(row.bytes), row.events);
    }
}

TEST_F(KeyDecoderTest, SequencesSplitOverManyReadsDecodeAlike) {
    for (const Row& row : Rows()) {
        SCOPED_TRACE(Printable(row.bytes));
        // The expected events are the same as for the whole read, so a change to how unfinished
        // input is kept shows up here even if the test above still passes.
        EXPECT_EQ(DecodeByteByByte(row.bytes), row.events);
    }
}

// The terminal's own key strings come before the decoder's own reading of the same bytes; a
// string it may yet become waits, and is taken as the decoder reads it once the time is up.
TEST_F(KeyDecoderTest, TheTerminalsKeyStringsComeFirst) {
    // Some entries contradict the decoder's own reading on purpose: "\x1b[1~" is Home without them
    // and End with them. The entries for "q" and for a lone ESC must not take effect on the rows
    // below: q stays a letter, and ESC [A is still the up arrow.
    const std::vector<KeyString> strings = {
        {"\x1b\t", NamedKey::BackTab}, {"\x1b[[A", NamedKey::F1},  {"\x1b[1~", NamedKey::End},
        {"\x1b[9z", NamedKey::F10},    {"\x1bOw", NamedKey::PgDn}, {"q", NamedKey::Up},
        {"\x1b", NamedKey::Del},
    };
    // Where more input follows a key string, as in "\x1b[1~x", the rest must be decoded as usual,
    // so the string takes exactly its own bytes.
    const Row rows[] = {
        {"\x1b\t", "K0F00"},         {"\x1b[[A", "K3B00"},
        {"\x1b[1~x", "K4F00 K2D78"}, {"\x1b[9z\x1b[9z", "K4400 K4400"},
        {"\x1bOw", "K5100"},         {"q", "K1071"},
        {"\x1b[A", "K4800"},         {"\x1b[1;5C", "K7400"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Printable(row.bytes));
        EXPECT_EQ(DecodeWhole(row.bytes, strings), row.events);
        EXPECT_EQ(DecodeByteByByte(row.bytes, strings), row.events);
    }
    KeyDecoder decoder;
    decoder.keyStrings = strings;
    std::vector<InputEvent> events;
    // This is the start of "\x1b[9z", so it waits for the rest. At 100 ms the default timeout of
    // 50 has passed, and an unfinished sequence is dropped without an event.
    DecodeBytes(decoder, "\x1b[9", 0, events);
    EXPECT_EQ(Describe(events), "");
    DecodeTimeout(decoder, 100, events);
    EXPECT_EQ(Describe(events), "");
    EXPECT_TRUE(decoder.pending.empty());
}

// The key strings of real terminal descriptions, as the terminal front end reads them.
TEST_F(KeyDecoderTest, KeysOfTheLinuxConsoleAndOfScreenDecode) {
    struct TypeRow {
        const char* type;
        std::string bytes;
        std::string events;
    };
    const TypeRow rows[] = {
        {"linux", "\x1b[[A\x1b[[E\x1b[17~\x1b[21~", "K3B00 K3F00 K4000 K4400"},
        {"linux", "\x1b[A\x1b[B\x1b[D\x1b[C", "K4800 K5000 K4B00 K4D00"},
        {"linux", "\x1b[1~\x1b[4~\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
         "K4700 K4F00 K5200 K5300 K4900 K5100"},
        {"linux", "\x1b\t", "K0F00"},
        {"screen", "\x1bOP\x1bOS\x1b[15~\x1b[21~", "K3B00 K3E00 K3F00 K4400"},
        {"screen", "\x1bOA\x1bOB\x1bOD\x1bOC\x1b[1~\x1b[4~", "K4800 K5000 K4B00 K4D00 K4700 K4F00"},
        {"screen", "\x1b[Z", "K0F00"},
    };
    for (const TypeRow& row : rows) {
        SCOPED_TRACE(std::string(row.type) + ": " + Printable(row.bytes));
        // The terminal output goes to a temporary file, so what is written for these terminal
        // types does not reach the terminal that runs the tests.
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        ASSERT_TRUE(OpenTerminalOutput(out, row.type, 25, 80, true));
        // The strings are read while the output is open for this type. The vector is a value of
        // its own, so it can be used after the close.
        const std::vector<KeyString> strings = TerminalKeyStrings();
        CloseTerminalOutput();
        std::fclose(out);
        // Without this check a description that was not read could go unnoticed, since the decoder
        // knows many of these sequences by itself: Rows() gets K3B00 from "\x1b[[A" with no
        // strings at all.
        EXPECT_GE(strings.size(), 21u);
        EXPECT_EQ(DecodeByteByByte(row.bytes, strings), row.events);
    }
}

// An ESC may be the Escape key or the start of a sequence, and only time tells them apart. It
// arrives at 100 with a timeout of 50, so at 130 there are 20 ms left, at 149 it still waits and
// at 150 it becomes the key.
TEST_F(KeyDecoderTest, LoneEscapeIsTheEscapeKeyOnceTheTimeoutHasPassed) {
    KeyDecoder decoder;
    std::vector<InputEvent> events;
    DecodeBytes(decoder, "\x1b", 100, events);
    EXPECT_EQ(Describe(events), "");
    EXPECT_EQ(DecodeWaitLimit(decoder, 100), 50);
    EXPECT_EQ(DecodeWaitLimit(decoder, 130), 20);
    DecodeTimeout(decoder, 149, events);
    EXPECT_EQ(Describe(events), "");
    DecodeTimeout(decoder, 150, events);
    EXPECT_EQ(Describe(events), "K011B");
    // With nothing pending there is no limit to the wait, which is told by -1.
    EXPECT_EQ(DecodeWaitLimit(decoder, 150), -1);
}

TEST_F(KeyDecoderTest, TimeoutIsTheCallersChoice) {
    KeyDecoder decoder;
    decoder.escapeTimeout_ms = 10;
    std::vector<InputEvent> events;
    DecodeBytes(decoder, "\x1b", 0, events);
    // Of the 10 ms set above, 4 have passed, so 6 are left.
    EXPECT_EQ(DecodeWaitLimit(decoder, 4), 6);
    DecodeTimeout(decoder, 10, events);
    EXPECT_EQ(Describe(events), "K011B");
}

TEST_F(KeyDecoderTest, TimeoutSettlesWhatIsPending) {
    struct TimedRow {
        std::string first;   // at 0 ms
        int64_t then_ms;     // when `second` arrives
        std::string second;  // "" for a timeout instead
        std::string events;
    };
    // The same bytes mean different things by their timing: ESC and then a within 10 ms is Alt+A,
    // but after 60 ms it is Escape and a plain a. When time runs out, ESC O is taken as Alt+O,
    // whereas ESC [ and half a UTF-8 character give nothing.
    const TimedRow rows[] = {
        {"\x1b", 10, "a", "KA1E00"},      {"\x1b", 60, "a", "K011B K1E61"},
        {"\x1b", 10, "[A", "K4800"},      {"\x1b[", 20, "A", "K4800"},
        {"\x1b[", 60, "A", "K1E41"},      {"\x1b\x1b", 60, "", "K011B K011B"},
        {"\x1bO", 60, "", "KA1800"},      {"\x1b[", 60, "", ""},
        {"\x1b[1;5", 60, "", ""},         {"\x1b[<0;3", 60, "", ""},
        {"\xe2\x95", 60, "", ""},         {"\xe2\x95", 10, "\x90", "K00CD"},
        {"x\x1b", 60, "", "K2D78 K011B"},
    };
    for (const TimedRow& row : rows) {
        SCOPED_TRACE(Printable(row.first) + " then " + Printable(row.second));
        KeyDecoder decoder;
        std::vector<InputEvent> events;
        DecodeBytes(decoder, row.first, 0, events);
        if (row.second.empty()) {
            DecodeTimeout(decoder, row.then_ms, events);
        } else {
            // There is no DecodeTimeout before this, so DecodeBytes itself has to settle what has
            // expired before it reads the new bytes.
            DecodeBytes(decoder, row.second, row.then_ms, events);
        }
        EXPECT_EQ(Describe(events), row.events);
        // Whatever the outcome, no bytes may stay behind to be joined to later input.
        EXPECT_TRUE(decoder.pending.empty());
    }
}

TEST_F(KeyDecoderTest, TimeoutCountsFromTheStartOfTheUnfinishedSequence) {
    KeyDecoder decoder;
    std::vector<InputEvent> events;
    DecodeBytes(decoder, "ab\x1b", 0, events);
    DecodeBytes(decoder, "[1", 30, events);
    // The ESC came at 0, so at 30 there are 50 - 30 = 20 ms left. The bytes that arrived at 30 do
    // not restart the clock, nor do the letters before the ESC count as unfinished.
    EXPECT_EQ(DecodeWaitLimit(decoder, 30), 20);
    DecodeBytes(decoder, ";5D", 40, events);
    EXPECT_EQ(Describe(events), "K1E61 K3062 K7300");
    DecodeBytes(decoder, "\x1b", 45, events);
    // The sequence before was completed at 40, so this ESC starts a new wait with the full 50 ms.
    EXPECT_EQ(DecodeWaitLimit(decoder, 45), 50);
}

}  // namespace
}  // namespace platform
