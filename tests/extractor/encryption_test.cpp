// Encrypted archives: traditional PKWARE and AES, the password asked once, and AES entries of
// vendor version 2, which carry no CRC.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_fixtures.h"
#include "extractor/extractor.h"
#include "support/temp_dir.h"

namespace {

using extractor_testing::ExtractInto;
using extractor_testing::Extraction;
using extractor_testing::MakeArchive;
using extractor_testing::Member;
using extractor_testing::TreeOf;
using Lines = std::vector<std::string>;

// Builds ZIP archives with encrypted members, extracts them into a scratch directory, and checks
// the result code, the report lines, the number of password questions and the bytes written. Most
// archives come from MakeArchive and are then patched byte by byte where a case needs a header or
// damage that libzip would not write; others come from installed archivers, and those tests are
// skipped without them. The table tests reuse one archive path and one "out" directory for each
// row. The extractor does not replace existing files, so such a loop has to remove what a row
// wrote before the next one runs.
std::string Text(std::size_t bytes) {
    std::string text;
    for (std::size_t i = 0; text.size() < bytes; ++i)
        text += "secret line " + std::to_string(i) + "\n";
    text.resize(bytes);
    return text;
}

class EncryptionTest : public testing::Test {
  protected:
    // Must stay the first member: archive and out are initialized from it, and C++ initializes
    // members in the order of their declaration.
    testing_support::TempDir temp;
    std::string archive = temp.PathOf("archive.zip");
    std::string out = temp.MakeDirectory("out");

    // A second Run in the same test meets the files of the first in "out", so a test either
    // removes them, uses other names or expects them to be reported.
    Extraction Run(const std::string& password) { return ExtractInto(archive, out, password); }
};

// One pairing of an encryption with a compression method, so that decryption is tested in front of
// stored, deflated and bzip2 data.
struct MethodCase {
    const char* label;
    zip_uint16_t encryption;
    zip_int32_t method;
};

// Shared by the tests of the right and of the wrong password, so a row added here has to hold for
// both.
const std::vector<MethodCase> kMethods = {
    {"traditional, deflated", ZIP_EM_TRAD_PKWARE, ZIP_CM_DEFLATE},
    {"traditional, stored", ZIP_EM_TRAD_PKWARE, ZIP_CM_STORE},
    {"AES-128, deflated", ZIP_EM_AES_128, ZIP_CM_DEFLATE},
    {"AES-192, stored", ZIP_EM_AES_192, ZIP_CM_STORE},
    {"AES-256, deflated", ZIP_EM_AES_256, ZIP_CM_DEFLATE},
    {"AES-256, bzip2", ZIP_EM_AES_256, ZIP_CM_BZIP2},
};

TEST_F(EncryptionTest, ExtractsWithTheRightPassword) {
    for (const MethodCase& row : kMethods) {
        SCOPED_TRACE(row.label);
        const std::string data = Text(40000);
        // The plain member comes first, so the report also shows that an unencrypted entry passes
        // through the same run untouched by the password.
        MakeArchive(archive, {{.name = "plain.txt", .data = "plain"},
                              {.name = "secret.txt",
                               .data = data,
                               .method = row.method,
                               .encryption = row.encryption,
                               .password = "right"}});
        const Extraction extraction = Run("right");
        EXPECT_EQ(extraction.code, extractor::kAllExtracted);
        EXPECT_EQ(extraction.lines, (Lines{"Extracted: plain.txt", "Extracted: secret.txt"}));
        EXPECT_EQ(temp.ReadFile("out/secret.txt"), data);
        // Without these two removals the next row would find both names taken and report them as
        // existing instead of extracted.
        std::remove(temp.PathOf("out/secret.txt").c_str());
        std::remove(temp.PathOf("out/plain.txt").c_str());
    }
}

// A wrong password costs only the encrypted member: the run goes on, the plain member is written,
// and the closing line counts the one that failed.
TEST_F(EncryptionTest, SkipsEntriesOfAWrongPasswordAndExtractsThePlainOnes) {
    for (const MethodCase& row : kMethods) {
        SCOPED_TRACE(row.label);
        MakeArchive(archive, {{.name = "plain.txt", .data = "plain"},
                              {.name = "secret.txt",
                               .data = Text(40000),
                               .method = row.method,
                               .encryption = row.encryption,
                               .password = "right"}});
        const Extraction extraction = Run("wrong");
        EXPECT_EQ(extraction.code, extractor::kSomeNotExtracted);
        // An assertion that ends the test, since the lines below index the first three entries.
        ASSERT_EQ(extraction.lines.size(), 3u);
        EXPECT_EQ(extraction.lines[0], "Extracted: plain.txt");
        // The password check of the archive's random header lets a wrong password through now
        // and then (one in 256 with traditional encryption); the member then fails its check.
        const std::string& secret = extraction.lines[1];
        EXPECT_TRUE(secret == "Skipped, wrong password: secret.txt" ||
                    secret == "Damaged or wrong password, not extracted: secret.txt")
            << secret;
        EXPECT_EQ(extraction.lines[2], "1 file not extracted.");
        // Holds for both outcomes accepted above: a member that fails its check after decryption
        // must not leave a partial file either. That is why only plain.txt has to be removed
        // before the next row.
        EXPECT_EQ(TreeOf(out), (Lines{"plain.txt"}));
        std::remove(temp.PathOf("out/plain.txt").c_str());
    }
}

TEST_F(EncryptionTest, AsksForThePasswordOncePerArchiveAndOnlyWhenNeeded) {
    // Three members with three encryptions but one password. Asking once per member or once per
    // kind of encryption would give a count of 3 instead of 1.
    MakeArchive(archive,
                {{.name = "a.txt", .data = "a", .encryption = ZIP_EM_AES_256, .password = "pw"},
                 {.name = "b.txt", .data = "b", .encryption = ZIP_EM_TRAD_PKWARE, .password = "pw"},
                 {.name = "c.txt", .data = "c", .encryption = ZIP_EM_AES_128, .password = "pw"}});
    const Extraction encrypted = Run("pw");
    EXPECT_EQ(encrypted.passwordQuestions, 1);
    EXPECT_EQ(encrypted.code, extractor::kAllExtracted);

    MakeArchive(archive, {{.name = "plain.txt", .data = "plain"}});
    // The files of the first run are still in "out", which does not matter here because the new
    // archive's only member has another name.
    EXPECT_EQ(Run("pw").passwordQuestions, 0);
}

TEST_F(EncryptionTest, SkipsEncryptedEntriesWhenNoPasswordIsGiven) {
    MakeArchive(archive,
                {{.name = "a.txt", .data = "a", .encryption = ZIP_EM_AES_256, .password = "pw"},
                 {.name = "plain.txt", .data = "plain"}});
    // The encrypted entry comes first in the archive, so the plain one is extracted only if the
    // run continues after the skipped entry.
    const Extraction extraction = Run("");
    EXPECT_EQ(extraction.code, extractor::kSomeNotExtracted);
    EXPECT_EQ(extraction.lines, (Lines{"Skipped, no password given: a.txt", "Extracted: plain.txt",
                                       "1 file not extracted."}));
}

TEST_F(EncryptionTest, NamesAnEncryptionLibzipCannotReadWithoutAskingForAPassword) {
    // The member is written without encryption and only marked as encrypted afterwards, so the
    // expected refusal rests on its flags and not on its data.
    MakeArchive(archive, {{.name = "strong.txt", .data = "strong", .method = ZIP_CM_STORE},
                          {.name = "plain.txt", .data = "plain"}});
    // Encrypted (bit 0) with PKWARE's strong encryption (bit 6).
    extractor_testing::SetFlags(archive, "strong.txt", 0x41);
    const Extraction extraction = Run("pw");
    EXPECT_EQ(extraction.code, extractor::kSomeNotExtracted);
    // The encryption has to be recognized as unsupported before the password is asked for, as no
    // password could help.
    EXPECT_EQ(extraction.passwordQuestions, 0);
    EXPECT_EQ(extraction.lines,
              (Lines{"Not extracted, encryption not supported (unknown method): strong.txt",
                     "Extracted: plain.txt", "1 file not extracted."}));
}

TEST_F(EncryptionTest, ReadsInfoZipEncryptionWithAndWithoutDataDescriptors) {
    // GTEST_SKIP leaves the test function, so nothing below runs without the program.
    if (!extractor_testing::HaveProgram("zip")) GTEST_SKIP() << "Info-ZIP zip is not installed";
    const std::string data = Text(30000);
    temp.MakeFile("file.txt", data);
    // The shell changes into the scratch directory, so the relative name archive.zip is the
    // fixture's archive path. A result of 0 is zip's success; anything else ends the test before a
    // missing archive could confuse it.
    ASSERT_EQ(extractor_testing::RunShell("cd " + temp.path() +
                                          " && zip -q -P sesame archive.zip file.txt"),
              0);
    EXPECT_EQ(Run("sesame").code, extractor::kAllExtracted);
    EXPECT_EQ(temp.ReadFile("out/file.txt"), data);
    // From a pipe, zip writes a data descriptor; the check byte then comes from the time.
    std::remove(archive.c_str());
    // With the old archive removed, zip starts a new one instead of adding to it. A member read
    // from standard input is named "-".
    ASSERT_EQ(extractor_testing::RunShell("cd " + temp.path() +
                                          " && zip -q -P sesame archive.zip - < file.txt"),
              0);
    // The file.txt of the first half is still in "out", but the member is now called "-", so the
    // names do not collide.
    EXPECT_EQ(Run("sesame").code, extractor::kAllExtracted);
    EXPECT_EQ(temp.ReadFile("out/-"), data);
}

// An AES entry as 7-Zip writes it, vendor version 2: libzip's AES output with the CRC field
// cleared in the local and the central header.
struct VersionTwoCase {
    const char* label;
    zip_int32_t method;
    int changedByte;  // into the encrypted data after salt and check value; -1: none, -2: the
                      // last data byte, -3: one byte of the authentication code
};

// Without a CRC the authentication code is the only proof that the data is intact. Each kind of
// damage must therefore be caught by that code, whether it hits the middle of the data, its last
// byte or the code itself, and for stored data too, where no decompressor could stumble over it.
TEST_F(EncryptionTest, ExtractsAesEntriesWithoutCrcOnlyWhenTheyAuthenticate) {
    const std::vector<VersionTwoCase> cases = {
        {"deflated", ZIP_CM_DEFLATE, -1},
        {"stored", ZIP_CM_STORE, -1},
        {"bzip2", ZIP_CM_BZIP2, -1},
        {"deflated, a byte changed", ZIP_CM_DEFLATE, 40},
        {"deflated, the last byte changed", ZIP_CM_DEFLATE, -2},
        {"deflated, the authentication code changed", ZIP_CM_DEFLATE, -3},
        {"stored, a byte changed", ZIP_CM_STORE, 1000},
        {"stored, the last byte changed", ZIP_CM_STORE, -2},
        {"stored, the authentication code changed", ZIP_CM_STORE, -3},
    };
    for (const VersionTwoCase& row : cases) {
        SCOPED_TRACE(row.label);
        const std::string data = Text(60000);
        MakeArchive(archive, {{.name = "v2.txt",
                               .data = data,
                               .method = row.method,
                               .encryption = ZIP_EM_AES_256,
                               .password = "seven"},
                              {.name = "after.txt", .data = "after"}});
        extractor_testing::ClearCrc(archive, "v2.txt");
        const std::string bytes = extractor_testing::ReadBytes(archive);
        // Length of the member's data as it lies in the archive: salt, check value, encrypted
        // bytes and authentication code together. The two negative cases below count back from its
        // end.
        const std::size_t length = extractor_testing::EntryNamed(bytes, "v2.txt").dataLength;
        const std::size_t header = 16 + 2;  // AES-256 salt and password check value
        // Salt and check value are left alone so that the password is still accepted and the
        // damage is met later, in the data. A changedByte of 40 changes byte 40 + 18 = 58 of the
        // member's data.
        if (row.changedByte >= 0)
            extractor_testing::ChangeDataByte(archive, "v2.txt", header + row.changedByte);
        // The authentication code fills the last 10 bytes. With a length of 100 it covers bytes 90
        // to 99, so the last encrypted byte is 100 - 10 - 1 = 89.
        if (row.changedByte == -2)
            extractor_testing::ChangeDataByte(archive, "v2.txt", length - 10 - 1);
        // Three bytes before the end lies inside the 10-byte code: the data stays intact and only
        // the code disagrees with it.
        if (row.changedByte == -3) extractor_testing::ChangeDataByte(archive, "v2.txt", length - 3);
        const Extraction extraction = Run("seven");
        if (row.changedByte == -1) {
            EXPECT_EQ(extraction.code, extractor::kAllExtracted);
            EXPECT_EQ(extraction.lines, (Lines{"Extracted: v2.txt", "Extracted: after.txt"}));
            EXPECT_EQ(temp.ReadFile("out/v2.txt"), data);
        } else {
            EXPECT_EQ(extraction.code, extractor::kSomeNotExtracted);
            ASSERT_FALSE(extraction.lines.empty());
            EXPECT_EQ(extraction.lines[0], "Damaged or wrong password, not extracted: v2.txt");
            // The damaged member must leave no file behind, although its data may have been
            // decrypted before the code at its end could be compared. The member after it still
            // has to arrive.
            EXPECT_EQ(TreeOf(out), (Lines{"after.txt"}));
        }
        // In the damaged rows this file does not exist; std::remove then just fails, and its
        // result is ignored.
        std::remove(temp.PathOf("out/v2.txt").c_str());
        std::remove(temp.PathOf("out/after.txt").c_str());
    }
}

TEST_F(EncryptionTest, ReadsStoredAesEntriesWithoutCrcInASelfExtractor) {
    const std::string data = Text(30000);
    MakeArchive(archive, {{.name = "v2.txt",
                           .data = data,
                           .method = ZIP_CM_STORE,
                           .encryption = ZIP_EM_AES_128,
                           .password = "seven"}});
    extractor_testing::ClearCrc(archive, "v2.txt");
    // A program in front whose offsets are not adjusted.
    const std::string program(4000, '\x90');
    // Each offset stored in the archive is now 4000 too small, so the reader has to find out the
    // shift and add it wherever it locates headers and data.
    extractor_testing::WriteBytes(archive, program + extractor_testing::ReadBytes(archive));
    const Extraction extraction = Run("seven");
    EXPECT_EQ(extraction.code, extractor::kAllExtracted);
    EXPECT_EQ(temp.ReadFile("out/v2.txt"), data);
    // Clears the name, so that the next run is judged by its password and not by the existing
    // file.
    std::remove(temp.PathOf("out/v2.txt").c_str());
    // AES keeps a two-byte check value, against the single byte of traditional encryption, so a
    // wrong password passes it about once in 65536 tries instead of once in 256.
    EXPECT_EQ(Run("eight").lines,
              (Lines{"Skipped, wrong password: v2.txt", "1 file not extracted."}));
}

// Archives from other programs, when they are installed.
std::string SevenZip() {
    // Gives the first of the three names that is installed, or an empty string, on which the
    // caller skips its test.
    for (const char* name : {"7z", "7za", "7zz"})
        if (extractor_testing::HaveProgram(name)) return name;
    return "";
}

TEST_F(EncryptionTest, ReadsAesArchivesOf7Zip) {
    const std::string program = SevenZip();
    if (program.empty()) GTEST_SKIP() << "7-Zip is not installed";
    const std::string data = Text(100000);
    temp.MakeFile("big.txt", data);
    // Four bytes are less than one AES block of 16, while big.txt spans thousands of blocks, so
    // both a partial block and a long run are decrypted.
    temp.MakeFile("tiny.txt", "tiny");
    ASSERT_EQ(extractor_testing::RunShell("cd " + temp.path() + " && " + program +
                                          " a -bd -tzip -mem=AES256 -pseven archive.zip big.txt "
                                          "tiny.txt >/dev/null"),
              0);
    const Extraction extraction = Run("seven");
    EXPECT_EQ(extraction.code, extractor::kAllExtracted);
    EXPECT_EQ(temp.ReadFile("out/big.txt"), data);
    EXPECT_EQ(temp.ReadFile("out/tiny.txt"), "tiny");
}

// No encryption is requested here: the test is about reading the ZIP layout of another archiver.
TEST_F(EncryptionTest, ReadsArchivesOfBsdtar) {
    if (!extractor_testing::HaveProgram("bsdtar")) GTEST_SKIP() << "bsdtar is not installed";
    const std::string data = Text(100000);
    temp.MakeFile("big.txt", data);
    ASSERT_EQ(extractor_testing::RunShell("cd " + temp.path() +
                                          " && bsdtar --format zip -cf archive.zip big.txt"),
              0);
    EXPECT_EQ(Run("").code, extractor::kAllExtracted);
    EXPECT_EQ(temp.ReadFile("out/big.txt"), data);
}

}  // namespace

namespace {

// "pässwörd": the typed password, its UTF-8 bytes and its code page 437 bytes.
const std::string kTyped = "p\xC3\xA4ssw\xC3\xB6rd";
// The same two letters take one byte each here (84h and 94h) and two each in UTF-8, so this form
// has 8 bytes and the typed one 10. The hex escapes end where they should because s and r are not
// hex digits.
const std::string kCp437 = "p\x84ssw\x94rd";

// The typed password is the same in each row; only the bytes the member was encrypted with differ.
struct PasswordCase {
    const char* label;
    zip_uint16_t encryption;
    std::string stored;  // the bytes the archiver encrypted with
};

TEST_F(EncryptionTest, TriesThePasswordAsUtf8AndAsCodePage437) {
    const std::vector<PasswordCase> cases = {
        {"traditional, UTF-8", ZIP_EM_TRAD_PKWARE, kTyped},
        {"traditional, code page 437", ZIP_EM_TRAD_PKWARE, kCp437},
        {"AES-256, UTF-8", ZIP_EM_AES_256, kTyped},
        {"AES-256, code page 437", ZIP_EM_AES_256, kCp437},
    };
    for (const PasswordCase& row : cases) {
        std::vector<Member> members;
        // Three members with different sizes (3000, 3001 and 3002 bytes). The result code demands
        // that the fitting form of the password works for all of them, and the contents are
        // compared for the last.
        for (int i = 0; i < 3; ++i)
            members.push_back({.name = "f" + std::to_string(i) + ".txt",
                               .data = Text(3000 + i),
                               .encryption = row.encryption,
                               .password = row.stored});
        MakeArchive(archive, members);
        // Each row gets a directory of its own, so nothing has to be removed between rows. The
        // label becomes part of the path and therefore must not contain a slash.
        const std::string into = temp.MakeDirectory(std::string("into ") + row.label);
        const Extraction extraction = ExtractInto(archive, into, kTyped);
        EXPECT_EQ(extraction.code, extractor::kAllExtracted) << row.label;
        EXPECT_EQ(temp.ReadFile(std::string("into ") + row.label + "/f2.txt"), Text(3002))
            << row.label;
    }
}

// 7-Zip refuses such passwords for ZIP archives; Info-ZIP stores them as the typed UTF-8.
TEST_F(EncryptionTest, ReadsAPasswordInOtherLettersFromInfoZip) {
    if (!extractor_testing::HaveProgram("zip")) GTEST_SKIP() << "Info-ZIP zip is not installed";
    temp.MakeFile("letter.txt", Text(2000));
    // The single quotes hand the password's bytes to zip unchanged by the shell; this works
    // because the password itself contains no single quote.
    ASSERT_EQ(extractor_testing::RunShell("cd " + temp.path() + " && zip -q -P '" + kTyped +
                                          "' archive.zip letter.txt"),
              0);
    EXPECT_EQ(Run(kTyped).code, extractor::kAllExtracted);
    EXPECT_EQ(temp.ReadFile("out/letter.txt"), Text(2000));
}

}  // namespace
