// The extractor library on real temporary directories: archives written with libzip or Python
// into a scratch directory, extracted into its "out" directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// A repetitive text that deflate shrinks well.
std::string Text(std::size_t bytes, char seed = 'a') {
    std::string text;
    for (std::size_t i = 0; text.size() < bytes; ++i)
        text += std::string("line ") + std::to_string(i) + " of " + seed + "\n";
    text.resize(bytes);
    return text;
}

// Bytes that no method shrinks.
std::string Noise(std::size_t bytes, unsigned seed = 1) {
    // A linear congruential generator, so the same seed gives the same bytes on every run. The
    // unsigned state wraps at 32 bits by definition. Bits 16 to 23 are taken because the low bits
    // of such a generator repeat after a short period. With seed 1 the first state is 0x41C67EA6,
    // and the first byte 0xC6.
    std::string noise(bytes, '\0');
    unsigned state = seed;
    for (char& c : noise) {
        state = state * 1103515245 + 12345;
        c = static_cast<char>(state >> 16);
    }
    return noise;
}

class ExtractTest : public testing::Test {
  protected:
    testing_support::TempDir temp;
    // Both initialisers use `temp`, which therefore has to be declared before them.
    std::string archive = temp.PathOf("archive.zip");
    std::string out = temp.MakeDirectory("out");

    // Extracts the fixture's archive into "out". The defaults suit archives without encryption;
    // tests that depend on threads pass their own number of workers.
    Extraction Run(const std::string& password = "", unsigned workers = 0) {
        return ExtractInto(archive, out, password, workers);
    }
    // The scratch directory holds the archive and what was extracted into "out", nothing else.
    void ExpectOnlyInOut(const Lines& inOut) {
        // Compares the whole tree, so a stray temporary file or one written beside "out" fails the
        // test as well as a missing one. TreeOf marks a directory with a final "/" and a symbolic
        // link with "@", and the names passed in must do the same. Sorting lets callers give them
        // in any order.
        Lines expected = {"archive.zip", "out/"};
        for (const std::string& name : inOut) expected.push_back("out/" + name);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(TreeOf(temp.path()), expected);
    }
};

// The label is also the member's name, with ".dat" added, so labels must differ and must be usable
// as file names.
struct MethodCase {
    const char* label;
    zip_int32_t method;
    std::string data;
};

TEST_F(ExtractTest, ExtractsEveryMethodLibzipReads) {
    const std::vector<MethodCase> cases = {
        {"stored", ZIP_CM_STORE, Text(5000)},
        {"deflated", ZIP_CM_DEFLATE, Text(300000)},
        {"bzip2", ZIP_CM_BZIP2, Text(200000, 'b')},
        {"incompressible deflated", ZIP_CM_DEFLATE, Noise(70000)},
        {"empty", ZIP_CM_DEFLATE, ""},
    };
    std::vector<Member> members;
    for (const MethodCase& row : cases)
        members.push_back(Member{
            .name = std::string(row.label) + ".dat", .data = row.data, .method = row.method});
    MakeArchive(archive, members);
    const Extraction extraction = Run();
    EXPECT_EQ(extraction.code, extractor::kAllExtracted);
    // Looks for each line anywhere in the report, since this test is about contents; the order of
    // the lines has a test of its own.
    for (const MethodCase& row : cases) {
        SCOPED_TRACE(row.label);
        const std::string name = std::string(row.label) + ".dat";
        EXPECT_EQ(temp.ReadFile("out/" + name), row.data);
        EXPECT_NE(std::find(extraction.lines.begin(), extraction.lines.end(), "Extracted: " + name),
                  extraction.lines.end());
    }
}

TEST_F(ExtractTest, DropsDirectoryPartsAndSkipsDirectoryEntries) {
    MakeArchive(archive, {{.name = "docs", .directory = true},
                          {.name = "docs/inner", .directory = true},
                          {.name = "docs/inner/readme.txt", .data = "read me"},
                          {.name = "top.txt", .data = "top"}});
    const Extraction extraction = Run();
    EXPECT_EQ(extraction.code, extractor::kAllExtracted);
    // The report names a member by its stored path, while the file is written under the last part
    // alone. The two directory entries get no line and do not count as failures.
    EXPECT_EQ(extraction.lines, (Lines{"Extracted: docs/inner/readme.txt", "Extracted: top.txt"}));
    EXPECT_EQ(temp.ReadFile("out/readme.txt"), "read me");
    ExpectOnlyInOut({"readme.txt", "top.txt"});
}

struct NameCase {
    const char* stored;
    const char* written;  // "" when nothing is written
};

TEST_F(ExtractTest, NeverWritesOutsideTheTargetDirectory) {
    // Both slashes and a drive's colon end a directory part, and what follows the last of them is
    // the file's name: "sub\dir\mixed/slashes.txt" becomes "slashes.txt" and "C:bare.txt" becomes
    // "bare.txt". A last part of ".." leaves no name, so those members are skipped instead of
    // being written under a made-up one.
    const std::vector<NameCase> cases = {
        {"../parent.txt", "parent.txt"},
        {"../../../../../../tmp/deep.txt", "deep.txt"},
        {"/etc/absolute.txt", "absolute.txt"},
        {"C:\\DOS\\drive.txt", "drive.txt"},
        {"C:bare.txt", "bare.txt"},
        {"..\\..\\back.txt", "back.txt"},
        {"sub\\dir\\mixed/slashes.txt", "slashes.txt"},
        {"a/b/../../../dots.txt", "dots.txt"},
        {"a/..", ""},
        {"..", ""},
    };
    std::vector<Member> members;
    for (const NameCase& row : cases)
        members.push_back(Member{.name = row.stored, .data = std::string("from ") + row.stored});
    MakeArchive(archive, members);
    const Extraction extraction = Run();
    EXPECT_EQ(extraction.code, extractor::kSomeNotExtracted);  // the two without a name
    Lines written;
    // Line i belongs to member i, because each member here gives exactly one line, in archive
    // order. The closing count comes after these ten lines.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const NameCase& row = cases[i];
        SCOPED_TRACE(row.stored);
        if (*row.written == '\0') {
            EXPECT_EQ(extraction.lines[i],
                      std::string("Skipped, no usable file name: ") + row.stored);
            continue;
        }
        written.push_back(row.written);
        // The data repeats the stored name, which proves that the file came from this member and
        // not from a neighbour whose path is shortened in the same way.
        EXPECT_EQ(temp.ReadFile(std::string("out/") + row.written),
                  std::string("from ") + row.stored);
    }
    EXPECT_EQ(extraction.lines.back(), "2 files not extracted.");
    std::sort(written.begin(), written.end());
    ExpectOnlyInOut(written);
}

TEST_F(ExtractTest, NeverMakesOrFollowsSymbolicLinks) {
    // A dangling link in the target directory that points outside it.
    ASSERT_EQ(symlink("../outside.txt", temp.PathOf("out/victim.txt").c_str()), 0);
    // The type bits S_IFLNK in the Unix mode make the first member a link, and its data would be
    // the target. It is reported and skipped, not written as a plain file either.
    MakeArchive(archive, {{.name = "link", .data = "/etc/passwd", .unixMode = S_IFLNK | 0777},
                          {.name = "victim.txt", .data = "written through the link"},
                          {.name = "plain.txt", .data = "plain"}});
    const Extraction extraction = Run();
    EXPECT_EQ(extraction.code, extractor::kSomeNotExtracted);
    EXPECT_EQ(extraction.lines,
              (Lines{"Skipped, a symbolic link: link", "Exists, not overwritten: victim.txt",
                     "Extracted: plain.txt", "2 files not extracted."}));
    // Checked apart from the tree below, as this is the file that a write through the link would
    // have made.
    EXPECT_FALSE(temp.Exists("outside.txt"));
    ExpectOnlyInOut({"plain.txt", "victim.txt@"});
}

TEST_F(ExtractTest, LeavesAnExistingFileAsItWas) {
    temp.MakeFile("out/keep.txt", "old contents");
    const std::string kept = temp.PathOf("out/keep.txt");
    // A time far in the past, so that any rewrite or change of the time shows in ModifiedOf, even
    // one that put the old contents back.
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, kept.c_str(), times, 0), 0);
    // dir/keep.txt loses its directory and so meets the existing keep.txt. The other member shows
    // that this does not stop the extraction.
    MakeArchive(archive, {{.name = "dir/keep.txt", .data = "new contents"},
                          {.name = "other.txt", .data = "other"}});
    const Extraction extraction = Run();
    EXPECT_EQ(extraction.code, extractor::kSomeNotExtracted);
    EXPECT_EQ(extraction.lines, (Lines{"Exists, not overwritten: dir/keep.txt",
                                       "Extracted: other.txt", "1 file not extracted."}));
    EXPECT_EQ(temp.ReadFile("out/keep.txt"), "old contents");
    EXPECT_EQ(extractor_testing::ModifiedOf(kept), 1000000000);
}

TEST_F(ExtractTest, TheSecondOfTwoEqualNamesFindsTheFirst) {
    MakeArchive(archive, {{.name = "one/same.txt", .data = "first"},
                          {.name = "two/same.txt", .data = "second"},
                          {.name = "same.txt", .data = "third"}});
    // All three members come down to same.txt. With 8 workers they may be handled at the same
    // time, yet the first in the archive has to win and not the first thread to finish, or the
    // contents and the report would change from run to run.
    const Extraction extraction = Run("", 8);
    EXPECT_EQ(extraction.code, extractor::kSomeNotExtracted);
    EXPECT_EQ(extraction.lines,
              (Lines{"Extracted: one/same.txt", "Exists, not overwritten: two/same.txt",
                     "Exists, not overwritten: same.txt", "2 files not extracted."}));
    EXPECT_EQ(temp.ReadFile("out/same.txt"), "first");
}

TEST_F(ExtractTest, WritesCodePage437AndUtf8NamesAsUtf8) {
    // The bytes 84, 94, 81 and E1 are ä, ö, ü and ß in code page 437 and are not valid UTF-8, so
    // they have to be converted: 84 becomes C3 A4. The second name is UTF-8 already and must come
    // through unchanged, without being converted twice.
    MakeArchive(archive, {{.name = "\x84\x94\x81\xE1.txt", .data = "cp437", .cp437Name = true},
                          {.name = "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.txt", .data = "utf8"}});
    const Extraction extraction = Run();
    EXPECT_EQ(extraction.code, extractor::kAllExtracted);
    EXPECT_EQ(temp.ReadFile("out/\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F.txt"), "cp437");  // äöüß
    EXPECT_EQ(temp.ReadFile("out/caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.txt"), "utf8");
}

TEST_F(ExtractTest, NeverPassesControlCharactersOfStoredNamesOn) {
    // libzip reads control bytes of a name without the UTF-8 flag as code page 437 characters
    // (07h as a bullet, 1Bh as an arrow); so does the file's name.
    const bool made = extractor_testing::RunPython(
        "import zipfile\n"
        "with zipfile.ZipFile('" +
        archive +
        "', 'w') as z:\n"
        "    z.writestr('bell\\x07\\x1b[2Jname.txt', 'x')\n");
    if (!made) GTEST_SKIP() << "python3 with zipfile is needed";
    const Extraction extraction = Run();
    // 07h has become U+2022 and 1Bh U+2190. The "[2J" is printable and stays, but without the
    // escape character before it a terminal no longer takes it as the command to clear the screen.
    const std::string shown = "bell\xE2\x80\xA2\xE2\x86\x90[2Jname.txt";
    EXPECT_EQ(extraction.lines, (Lines{"Extracted: " + shown}));
    EXPECT_EQ(temp.ReadFile("out/" + shown), "x");
}

TEST_F(ExtractTest, RestoresModificationTimes) {
    // DOS times have a resolution of two seconds.
    const std::time_t when = 1262347200;  // 2010-01-01 12:00:00 UTC
    // DOS times are local times without a zone, so the value returns unchanged because writer and
    // reader share the process's zone. Going back 400 days, to November 2008, tests a date in
    // another year and month.
    MakeArchive(archive, {{.name = "old.txt", .data = "old", .modified = when},
                          {.name = "older.txt", .data = "older", .modified = when - 86400 * 400}});
    ASSERT_EQ(Run().code, extractor::kAllExtracted);
    EXPECT_EQ(extractor_testing::ModifiedOf(temp.PathOf("out/old.txt")), when);
    EXPECT_EQ(extractor_testing::ModifiedOf(temp.PathOf("out/older.txt")), when - 86400 * 400);
}

TEST_F(ExtractTest, TakesTheExactTimeOfAnExtendedTimestamp) {
    if (!extractor_testing::HaveProgram("zip")) GTEST_SKIP() << "Info-ZIP zip is not installed";
    const std::string source = temp.MakeFile("odd.txt", "odd second");
    // The DOS field could give 1262347200 or 1262347202 but not this value, so the test passes
    // only if the time comes from the extra field that zip adds.
    const std::time_t when = 1262347201;  // an odd second, which DOS times cannot hold
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
    // Runs inside the scratch directory so that the member is stored as plain odd.txt. The path is
    // not quoted and must not hold spaces.
    ASSERT_EQ(extractor_testing::RunShell("cd " + temp.path() + " && zip -q archive.zip odd.txt"),
              0);
    ASSERT_EQ(Run().code, extractor::kAllExtracted);
    EXPECT_EQ(extractor_testing::ModifiedOf(temp.PathOf("out/odd.txt")), when);
}

TEST_F(ExtractTest, KeepsTheOutputInArchiveOrderWhileExtractingInParallel) {
    std::vector<Member> members;
    Lines expected;
    for (int i = 0; i < 300; ++i) {
        // Members 0, 10, 20 and so on have 400000 bytes and the others 100. A worker with a small
        // file is likely to be done before one that took an earlier, large file, so the lines have
        // to be held back to come out in order.
        const std::string name = "file" + std::to_string(i) + ".txt";
        // Every tenth file is large, so that threads finish out of order.
        members.push_back({.name = name, .data = Text(i % 10 == 0 ? 400000 : 100, 'a' + i % 26)});
        expected.push_back("Extracted: " + name);
    }
    MakeArchive(archive, members);
    const Extraction extraction = Run("", 8);
    EXPECT_EQ(extraction.code, extractor::kAllExtracted);
    EXPECT_EQ(extraction.lines, expected);
    // The contents are compared too, because workers that mixed up their buffers or members could
    // still report the right lines. ASSERT stops at the first difference, which avoids hundreds of
    // long messages.
    for (const Member& member : members)
        ASSERT_EQ(temp.ReadFile("out/" + member.name), member.data) << member.name;
}

// A search for the end record that goes backwards from the end of the file meets the signature
// inside the comment first. It has to reject that one and go on to the real record, whose comment
// reaches exactly to the end of the file.
TEST_F(ExtractTest, ReadsArchivesWithComments) {
    // The archive comment holds an end record's signature, and the entry a comment of its own.
    const bool made = extractor_testing::RunPython(
        "import zipfile\n"
        "with zipfile.ZipFile('" +
        archive +
        "', 'w') as z:\n"
        "    info = zipfile.ZipInfo('a.txt')\n"
        "    info.comment = b'about a'\n"
        "    z.writestr(info, 'a')\n"
        "    z.comment = b'A comment with PK\\x05\\x06 in it'\n");
    if (!made) GTEST_SKIP() << "python3 with zipfile is needed";
    EXPECT_EQ(Run().code, extractor::kAllExtracted);
    EXPECT_EQ(temp.ReadFile("out/a.txt"), "a");
}

// An archive without files is a success with a line of its own, not a failure. One that holds just
// a directory entry counts as the same, since directories are not extracted.
TEST_F(ExtractTest, SaysSoForAnArchiveWithoutFiles) {
    MakeArchive(archive, {});
    const Extraction empty = Run();
    EXPECT_EQ(empty.code, extractor::kAllExtracted);
    EXPECT_EQ(empty.lines, (Lines{"No files in the archive."}));
    MakeArchive(archive, {{.name = "only", .directory = true}});
    EXPECT_EQ(Run().lines, (Lines{"No files in the archive."}));
    ExpectOnlyInOut({});
}

// Archives that cannot be read at all.
struct UnreadableCase {
    // When `missing` is set, `bytes` is ignored. `lineStart` is only the beginning of the line,
    // because the reason after it differs from row to row.
    const char* label;
    std::string bytes;  // "" with `missing`: no file
    bool missing;
    const char* lineStart;
};

TEST_F(ExtractTest, RefusesAMissingTruncatedOrDamagedArchive) {
    MakeArchive(archive, {{.name = "a.txt", .data = Text(20000)}, {.name = "b.txt", .data = "b"}});
    const std::string good = extractor_testing::ReadBytes(archive);
    std::string damagedDirectory = good;
    // Breaks the signature of the last central header, while the end record still states two
    // entries.
    damagedDirectory[extractor_testing::EntryNamed(good, "b.txt").central] = 'X';
    // The directory lies at the end of an archive, so half of the file has lost it. With one byte
    // cut off, the end record itself is incomplete, although both members are still whole.
    const std::vector<UnreadableCase> cases = {
        {"missing", "", true, "Archive not found: "},
        {"empty file", "", false, "Cannot read "},
        {"truncated", good.substr(0, good.size() / 2), false, "Cannot read "},
        {"cut short by one byte", good.substr(0, good.size() - 1), false, "Cannot read "},
        {"damaged central directory", damagedDirectory, false, "Cannot read "},
        {"not an archive", "just some text, no archive at all", false, "Cannot read "},
    };
    for (const UnreadableCase& row : cases) {
        SCOPED_TRACE(row.label);
        // Removed first so that the "missing" row finds no file; the other rows then write their
        // own bytes.
        std::remove(archive.c_str());
        if (!row.missing) extractor_testing::WriteBytes(archive, row.bytes);
        const Extraction extraction = Run();
        EXPECT_EQ(extraction.code, extractor::kArchiveUnusable);
        ASSERT_EQ(extraction.lines.size(), 1u);
        EXPECT_EQ(extraction.lines[0].rfind(row.lineStart, 0), 0u) << extraction.lines[0];
        // An archive that cannot be read must leave nothing behind, not even the members in front
        // of the damage.
        EXPECT_EQ(TreeOf(out), Lines{});
    }
}

TEST_F(ExtractTest, ReportsADamagedMemberAndExtractsTheOthers) {
    MakeArchive(archive, {{.name = "bad.txt", .data = Text(50000)},
                          {.name = "good.txt", .data = "good"},
                          {.name = "bad-stored.txt", .data = Text(3000), .method = ZIP_CM_STORE}});
    // One byte is changed in the compressed stream of bad.txt and one in the plain bytes of
    // bad-stored.txt.
    extractor_testing::ChangeDataByte(archive, "bad.txt", 100);
    extractor_testing::ChangeDataByte(archive, "bad-stored.txt", 100);
    const Extraction extraction = Run();
    EXPECT_EQ(extraction.code, extractor::kSomeNotExtracted);
    ASSERT_EQ(extraction.lines.size(), 4u);
    // A changed deflate stream may fail while it is being unpacked or only at the checksum, so the
    // reason is left open. A stored member keeps its length and can fail on nothing but the CRC,
    // so its line is compared in full.
    EXPECT_EQ(extraction.lines[0].rfind("Damaged, not extracted: bad.txt (", 0), 0u);
    EXPECT_EQ(extraction.lines[1], "Extracted: good.txt");
    EXPECT_EQ(extraction.lines[2], "Damaged, not extracted: bad-stored.txt (CRC error)");
    EXPECT_EQ(extraction.lines[3], "2 files not extracted.");
    // What was written of a damaged member is not left behind.
    ExpectOnlyInOut({"good.txt"});
}

TEST_F(ExtractTest, NamesAMethodLibzipCannotReadAndExtractsTheRest) {
    const bool made = extractor_testing::RunPython(
        "import zipfile\n"
        "with zipfile.ZipFile('" +
        archive +
        "', 'w') as z:\n"
        "    z.writestr('first.txt', 'first', zipfile.ZIP_DEFLATED)\n"
        "    z.writestr('packed.xz', 'x' * 1000, zipfile.ZIP_LZMA)\n"
        "    z.writestr('last.txt', 'last', zipfile.ZIP_STORED)\n");
    if (!made) GTEST_SKIP() << "python3 with zipfile and lzma is needed";
    const Extraction extraction = Run();
    EXPECT_EQ(extraction.code, extractor::kSomeNotExtracted);
    // The member keeps its place in the report and is named with its method's number. An unknown
    // method is that member's failure alone, so last.txt after it is still written.
    EXPECT_EQ(extraction.lines,
              (Lines{"Extracted: first.txt",
                     "Not extracted, compression method 14 (LZMA) not supported: packed.xz",
                     "Extracted: last.txt", "1 file not extracted."}));
    ExpectOnlyInOut({"first.txt", "last.txt"});
}

TEST_F(ExtractTest, ReadsDataDescriptorsWrittenByPythonAndInfoZip) {
    // Written to a pipe, Python's zipfile cannot seek back and follows each member with a data
    // descriptor; so does Info-ZIP's zip for what it reads from its standard input.
    const std::string program =
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    with z.open('streamed.txt', 'w') as f:\n"
        "        f.write(b'streamed ' * 5000)\n"
        "    z.writestr('second.txt', 'second')\n";
    const std::string script = temp.MakeFile("stream.py", program);
    if (!extractor_testing::HaveProgram("python3")) GTEST_SKIP() << "python3 is needed";
    // The cat is needed: with its output sent straight to a file, Python could seek back, fill in
    // the sizes in the local header and write no descriptor.
    ASSERT_EQ(extractor_testing::RunShell("python3 " + script + " | cat > " + archive), 0);
    std::remove(script.c_str());
    const std::string bytes = extractor_testing::ReadBytes(archive);
    // Checks that the archive holds a descriptor at all, without which the rest would pass but
    // prove nothing about them.
    ASSERT_NE(bytes.find(std::string("PK\x07\x08", 4)), std::string::npos);
    EXPECT_EQ(Run().code, extractor::kAllExtracted);
    std::string streamed;
    for (int i = 0; i < 5000; ++i) streamed += "streamed ";
    EXPECT_EQ(temp.ReadFile("out/streamed.txt"), streamed);
    EXPECT_EQ(temp.ReadFile("out/second.txt"), "second");

    // A return and not a skip, because the half with Python has already been tested.
    if (!extractor_testing::HaveProgram("zip")) return;
    // zip adds to an archive that exists, so the one from Python has to go first.
    std::remove(archive.c_str());
    ASSERT_EQ(extractor_testing::RunShell("printf 'from a pipe' | zip -q " + archive + " -"), 0);
    const Extraction piped = Run();
    EXPECT_EQ(piped.code, extractor::kAllExtracted);
    // zip stores what it reads from its standard input under the name "-".
    EXPECT_EQ(temp.ReadFile("out/-"), "from a pipe");
}

TEST_F(ExtractTest, ReadsZip64ArchivesOfMoreThan65535Entries) {
    // Equal names keep the number of files written small: only the first one is created.
    const bool made = extractor_testing::RunPython(
        "import zipfile\n"
        "with zipfile.ZipFile('" +
        archive +
        "', 'w') as z:\n"
        "    for i in range(65600):\n"
        "        z.writestr('d%d/same.txt' % (i % 7), 'same')\n"
        "    z.writestr('last.txt', 'last')\n");
    // 65600 members and last.txt are 65601 entries, more than the 16-bit count of an ordinary end
    // record can hold, so zipfile adds a ZIP64 one. The search for its signature below makes sure
    // of that.
    if (!made) GTEST_SKIP() << "python3 with zipfile is needed";
    const std::string bytes = extractor_testing::ReadBytes(archive);
    ASSERT_NE(bytes.find(std::string("PK\x06\x06", 4)), std::string::npos);
    const Extraction extraction = Run();
    EXPECT_EQ(extraction.code, extractor::kSomeNotExtracted);
    ASSERT_EQ(extraction.lines.size(), 65602u);
    EXPECT_EQ(extraction.lines.front(), "Extracted: d0/same.txt");
    EXPECT_EQ(extraction.lines[65599], "Exists, not overwritten: d2/same.txt");
    EXPECT_EQ(extraction.lines[65600], "Extracted: last.txt");
    EXPECT_EQ(extraction.lines.back(), "65599 files not extracted.");
    ExpectOnlyInOut({"last.txt", "same.txt"});
}

TEST_F(ExtractTest, ReadsForcedZip64FromInfoZip) {
    if (!extractor_testing::HaveProgram("zip")) GTEST_SKIP() << "Info-ZIP zip is not installed";
    // The option -fz forces ZIP64 fields on a member that would not need them, so sizes have to be
    // taken from the extra field even for these 10 bytes.
    ASSERT_EQ(extractor_testing::RunShell("printf 'zip64 data' | zip -q -fz " + archive + " -"), 0);
    EXPECT_EQ(Run().code, extractor::kAllExtracted);
    EXPECT_EQ(temp.ReadFile("out/-"), "zip64 data");
}

}  // namespace

namespace {

// Gives the twelve permission bits, with setuid, setgid and sticky among them, so that a test can
// see whether those were dropped. lstat looks at a link itself. If it fails, the zeroed status
// gives 0, which matches no expected mode.
mode_t ModeOf(const std::string& path) {
    struct stat status {};
    lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// The mask can only be read by setting it, so it is 0 for a moment between the two calls. No other
// thread may create files then; the tests call this after the extraction has returned.
mode_t Umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// `mode` is what the extractor asks for. The file on disk has it without the bits of the process's
// umask, which the test removes from the expected value in the same way, so that it passes under
// any umask.
struct ModeCase {
    const char* label;
    Member member;
    mode_t mode;  // before the umask
};

TEST_F(ExtractTest, RestoresUnixPermissionBitsAndKeepsTheOwnersWriteBit) {
    // The owner's write bit, 0200, is added to whatever is stored: 0444 becomes 0644, and a mode
    // without any bits becomes 0200. A DOS member counts as 0444 when its read-only bit 0x01 is
    // set, as in 0x21, and as 0666 otherwise, as in 0x20. With a umask of 022 the latter ends as
    // 0644.
    const std::vector<ModeCase> cases = {
        {"Unix program",
         {.name = "setup.sh", .data = "#!/bin/sh\n", .unixMode = S_IFREG | 0755},
         0755},
        {"Unix private", {.name = "key", .data = "k", .unixMode = S_IFREG | 0600}, 0600},
        {"setuid, setgid and sticky dropped",
         {.name = "suid", .data = "s", .unixMode = S_IFREG | S_ISUID | S_ISGID | S_ISVTX | 0755},
         0755},
        // The owner keeps the write bit, so that the batch's clean-up can remove the file.
        {"DOS read-only", {.name = "ro.txt", .data = "r", .dosAttributes = 0x21}, 0644},
        {"Unix read-only", {.name = "r.txt", .data = "r", .unixMode = S_IFREG | 0444}, 0644},
        {"Unix no bits", {.name = "none.txt", .data = "n", .unixMode = S_IFREG}, 0200},
        {"DOS archive bit", {.name = "rw.txt", .data = "w", .dosAttributes = 0x20}, 0666},
        {"no attributes", {.name = "plain.txt", .data = "p"}, 0666},
    };
    std::vector<Member> members;
    for (const ModeCase& row : cases) members.push_back(row.member);
    MakeArchive(archive, members);
    EXPECT_EQ(Run().code, extractor::kAllExtracted);
    for (const ModeCase& row : cases)
        EXPECT_EQ(ModeOf(temp.PathOf("out/" + row.member.name)), row.mode & ~Umask()) << row.label;
}

TEST_F(ExtractTest, RestoresTheModeInfoZipStores) {
    if (!extractor_testing::HaveProgram("zip")) GTEST_SKIP() << "Info-ZIP zip is not installed";
    temp.MakeDirectory("src");
    temp.MakeFile("src/setup.sh", "#!/bin/sh\necho ready\n");
    // Set explicitly, so that the mode zip stores does not depend on the umask or on how MakeFile
    // creates files.
    ASSERT_EQ(chmod(temp.PathOf("src/setup.sh").c_str(), 0755), 0);
    ASSERT_EQ(extractor_testing::RunShell("cd '" + temp.PathOf("src") + "' && zip -q '" + archive +
                                          "' setup.sh"),
              0);
    EXPECT_EQ(Run().code, extractor::kAllExtracted);
    EXPECT_EQ(ModeOf(temp.PathOf("out/setup.sh")), 0755 & ~Umask());
    // Runs the extracted script by its path, which works only if the execute bit has really
    // reached the file.
    EXPECT_EQ(extractor_testing::RunShell("cd '" + out + "' && ./setup.sh >/dev/null"), 0);
}

// Archives whose members share their data: 200 central entries for one compressed stream, and a
// member whose local header lies inside the data of another.
TEST_F(ExtractTest, RefusesOverlappingMembersWithoutWritingAnything) {
    // The first craft copies one central record 200 times. "k" with five digits is as long as
    // "kernel", so the records keep their length, and all of them point to the same local header:
    // 200 files of 1000000 bytes from one small stream. In the second, outer.bin is stored, so the
    // header in its data stands there as it is, at 30 + 9 = 39, and the last entry's offset is set
    // to 39.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"one stream, 200 entries",
         "import zipfile, struct\n"
         "with zipfile.ZipFile(A, 'w', zipfile.ZIP_DEFLATED) as z:\n"
         "    z.writestr('kernel', b'\\0' * 1000000)\n"
         "b = open(A, 'rb').read()\n"
         "c = b.index(b'PK\\x01\\x02'); e = b.index(b'PK\\x05\\x06')\n"
         "record = b[c:e]\n"
         "records = b''.join(record.replace(b'kernel', b'k%05d' % i) for i in range(200))\n"
         "end = b[e:e+8] + struct.pack('<HHII', 200, 200, len(records), c) + b[e+20:]\n"
         "open(A, 'wb').write(b[:c] + records + end)\n"},
        {"a local header inside another member's data",
         "import zipfile\n"
         "inner = zipfile.ZipFile(A, 'w')\n"
         "inner.writestr('inner.txt', b'x' * 100)\n"
         "inner.close()\n"
         "b = open(A, 'rb').read()\n"
         "local = b[:b.index(b'PK\\x01\\x02')]\n"
         "with zipfile.ZipFile(A, 'w') as z:\n"
         "    z.writestr('outer.bin', local)\n"
         "    z.writestr('inner.txt', b'x' * 100)\n"
         "b = bytearray(open(A, 'rb').read())\n"
         "c = b.rindex(b'PK\\x01\\x02')\n"
         "b[c+42:c+46] = (30 + len('outer.bin')).to_bytes(4, 'little')\n"
         "open(A, 'wb').write(b)\n"},
    };
    for (const auto& [label, program] : cases) {
        if (!extractor_testing::RunPython("A = '" + archive + "'\n" + program))
            GTEST_SKIP() << "python3 with zipfile is needed";
        const Extraction extraction = Run();
        EXPECT_EQ(extraction.code, extractor::kArchiveUnusable) << label;
        // One line for the whole archive and none for its members: the overlap has to be found
        // before the first file is created, or some of the 200 would already be on the disk.
        ASSERT_EQ(extraction.lines.size(), 1u) << label;
        EXPECT_NE(extraction.lines[0].find("members overlap"), std::string::npos) << label;
        ExpectOnlyInOut({});
    }
}

// A name marked as UTF-8 that is not (FF FE), and a DOS date and time of 0, written byte by byte
// into an archive of Python's.
TEST_F(ExtractTest, ReadsANameThatIsNotTheUtf8ItIsMarkedAsAndDateZero) {
    // The name is changed in the local and the central header, found by the first and the last
    // badXX, so that the two still agree. The value 8 in the upper flag byte is bit 11, which
    // marks a name as UTF-8. The four zeroed bytes are the time and the date.
    const bool made = extractor_testing::RunPython(
        "import zipfile\n"
        "with zipfile.ZipFile('" +
        archive +
        "', 'w') as z:\n"
        "    z.writestr(zipfile.ZipInfo('badXX.txt', (1990, 1, 1, 0, 0, 0)), b'bad name')\n"
        "    z.writestr(zipfile.ZipInfo('ok.txt', (1990, 1, 1, 0, 0, 0)), b'ok')\n"
        "b = bytearray(open('" +
        archive +
        "', 'rb').read())\n"
        "for at in (b.index(b'badXX'), b.rindex(b'badXX')):\n"
        "    b[at+3:at+5] = b'\\xff\\xfe'\n"
        "l = b.index(b'PK\\x03\\x04'); c = b.index(b'PK\\x01\\x02')\n"
        "b[l+7] |= 8; b[c+9] |= 8\n"
        "b[l+10:l+14] = bytes(4); b[c+12:c+16] = bytes(4)\n"
        "open('" +
        archive + "', 'wb').write(b)\n");
    if (!made) GTEST_SKIP() << "python3 with zipfile is needed";
    const Extraction extraction = Run();
    EXPECT_EQ(extraction.code, extractor::kAllExtracted);
    // FF and FE cannot occur in UTF-8. Each becomes a "?" in the report but a "_" in the file's
    // name.
    EXPECT_EQ(extraction.lines, (Lines{"Extracted: bad??.txt", "Extracted: ok.txt"}));
    EXPECT_EQ(temp.ReadFile("out/bad__.txt"), "bad name");
    // A DOS date of 0 has month 0 and day 0, which do not exist; the file gets the earliest DOS
    // date instead, 1 January 1980 at midnight local time. tm_year counts from 1900 and tm_mon
    // stays 0 for January; -1 lets mktime work out summer time itself.
    std::tm earliest{};
    earliest.tm_year = 80;
    earliest.tm_mday = 1;
    earliest.tm_isdst = -1;
    EXPECT_EQ(extractor_testing::ModifiedOf(temp.PathOf("out/bad__.txt")), std::mktime(&earliest));
}

TEST_F(ExtractTest, TestsEveryMemberWithoutWritingAnything) {
    MakeArchive(archive, {{.name = "dir/", .directory = true},
                          {.name = "dir/good.txt", .data = Text(5000)},
                          {.name = "bad.txt", .data = Text(5000, 'b')},
                          {.name = "link", .data = "target", .unixMode = S_IFLNK | 0777}});
    extractor_testing::ChangeDataByte(archive, "bad.txt", 100);
    // Built by hand to set the mode. The target directory is given all the same, so that a file
    // written by mistake would land where ExpectOnlyInOut sees it.
    extractor::Request request;
    request.archivePath = archive;
    request.targetDirectory = out;
    request.mode = extractor::Mode::Test;
    Lines lines;
    request.printLine = [&](const std::string& line) { lines.push_back(line); };
    EXPECT_EQ(extractor::Extract(request), extractor::kSomeNotExtracted);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "OK: dir/good.txt");
    EXPECT_EQ(lines[1].rfind("Damaged: bad.txt (", 0), 0u) << lines[1];
    // The test reads a symbolic link's data like any other member's and finds it sound, although
    // an extraction would skip it. The directory gets no line here either.
    EXPECT_EQ(lines[2], "OK: link");
    EXPECT_EQ(lines[3], "1 file failed the test.");
    ExpectOnlyInOut({});
}

}  // namespace

namespace {

// The bytes of every file member as libzip reads them, by name.
std::vector<std::pair<std::string, std::string>> LibzipContents(const std::string& path) {
    // Serves as a second opinion for what the extractor writes. If the archive cannot be opened,
    // the result is empty, which the caller has to check, or its comparison would loop over
    // nothing and pass.
    std::vector<std::pair<std::string, std::string>> contents;
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (archive == nullptr) return contents;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (file == nullptr) continue;
        std::string data;
        char buffer[65536];
        zip_int64_t n = 0;
        // zip_fread gives 0 at the end and -1 on an error; both end the loop. A member that failed
        // half-way therefore has short data here and shows up as a difference.
        while ((n = zip_fread(file, buffer, sizeof buffer)) > 0)
            data.append(buffer, static_cast<std::size_t>(n));
        zip_fclose(file);
        contents.emplace_back(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0), data);
    }
    // Closes the archive without writing anything back to it.
    zip_discard(archive);
    return contents;
}

}  // namespace

TEST_F(ExtractTest, ReadsPlainMembersAsLibzipDoes) {
    // Members larger than one read, empty ones, stored and deflated, ZIP64 headers, a data
    // descriptor, an extended timestamp and a DOS time.
    const bool made = extractor_testing::RunPython(
        "import os, random, zipfile\n"
        "random.seed(3)\n"
        "noise = bytes(random.getrandbits(8) for _ in range(700000))\n"
        "text = b''.join(b'line %d\\n' % i for i in range(120000))\n"
        "with zipfile.ZipFile('" +
        archive +
        "', 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr(zipfile.ZipInfo('stored.bin', (2001, 2, 3, 4, 5, 6)), noise,\n"
        "               zipfile.ZIP_STORED)\n"
        "    z.writestr('text.txt', text)\n"
        "    z.writestr('noise.bin', noise)\n"
        "    z.writestr('empty.txt', b'')\n"
        "    z.writestr('empty-stored.txt', b'', zipfile.ZIP_STORED)\n"
        "    with z.open('zip64.txt', 'w', force_zip64=True) as f:\n"
        "        f.write(text[:300000])\n");
    if (!made) GTEST_SKIP() << "python3 with zipfile is needed";
    temp.MakeDirectory("t");
    const std::string withTime = temp.MakeFile("t/stamped.txt", Text(90000));
    // Without zip the test goes on with Python's six members; with it there are two more,
    // stamped.txt and "-".
    if (extractor_testing::HaveProgram("zip")) {
        // Info-ZIP's zip adds its extra fields, and a data descriptor for its standard input.
        ASSERT_EQ(
            extractor_testing::RunShell("cd " + temp.PathOf("t") + " && zip -q " + archive +
                                        " stamped.txt && printf piped | zip -q " + archive + " -"),
            0);
    }
    // The source has been packed by now and is not needed for the comparison, which uses the
    // contents read by libzip.
    std::remove(withTime.c_str());
    rmdir(temp.PathOf("t").c_str());
    const auto expected = LibzipContents(archive);
    // Python wrote six members, so fewer mean that libzip could not open the archive or one of
    // them, and the loop below would check too little.
    ASSERT_GE(expected.size(), 6u);
    EXPECT_EQ(Run().code, extractor::kAllExtracted);
    int error = 0;
    // Opened a second time for the modification times, which LibzipContents does not return.
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, data] : expected) {
        SCOPED_TRACE(name);
        EXPECT_EQ(temp.ReadFile("out/" + name), data);
        zip_stat_t stat;
        ASSERT_EQ(zip_stat(zip, name.c_str(), 0, &stat), 0);
        // libzip gives the DOS time; the extended timestamp of Info-ZIP's member wins over it.
        if (name != "stamped.txt" && name != "-") {
            EXPECT_EQ(extractor_testing::ModifiedOf(temp.PathOf("out/" + name)), stat.mtime);
        }
    }
    zip_discard(zip);
}

// One change to one header field and the reason it must lead to. The offsets count from the
// header's signature. The same field lies 2 bytes earlier in the local header for the sizes and
// the CRC: the stated size is at 24 in the central header and at 22 in the local one.
struct DamageCase {
    const char* label;
    const char* member;
    std::size_t field;       // offset in the central header
    std::size_t localField;  // the same field's offset in the local header; npos: none
    std::size_t width;
    long long change;  // added to the field
    const char* detail;
};

// For the offset of the local header, which stands in the central header alone.
constexpr std::size_t kNoLocalField = std::string::npos;

// Each field changed in the central header and the local one alike, so that the two agree and
// only the member's data is found wrong.
TEST_F(ExtractTest, ReportsEachDamageOfAPlainMember) {
    // The offset of deflated.txt, the first member, goes from 0 to 1, where no signature begins.
    // Taking 100 from its compressed size ends the stream before the text is complete. The row
    // that runs past the end uses last.txt, because no other member follows whose bytes it would
    // cover first.
    const std::vector<DamageCase> cases = {
        {"stated size too large", "deflated.txt", 24, 22, 4, 1, "shorter than its stated size"},
        {"stated size too small", "deflated.txt", 24, 22, 4, -1, "longer than its stated size"},
        {"stored, stated size too small", "stored.txt", 24, 22, 4, -1,
         "longer than its stated size"},
        {"compressed data cut", "deflated.txt", 20, 18, 4, -100, "its compressed data ends early"},
        {"CRC", "deflated.txt", 16, 14, 4, 1, "CRC error"},
        {"stored CRC", "stored.txt", 16, 14, 4, 1, "CRC error"},
        {"no local header", "deflated.txt", 42, kNoLocalField, 4, 1, "its local header is missing"},
        {"data past the end", "last.txt", 20, 18, 4, 1000000,
         "its data runs past the archive's end"},
    };
    for (const DamageCase& row : cases) {
        SCOPED_TRACE(row.label);
        // Made anew for each row, so that the changes do not add up.
        MakeArchive(archive, {{.name = "deflated.txt", .data = Text(50000)},
                              {.name = "stored.txt", .data = Text(3000), .method = ZIP_CM_STORE},
                              {.name = "last.txt", .data = Text(2000, 'l')}});
        std::string bytes = extractor_testing::ReadBytes(archive);
        const extractor_testing::EntryBytes entry =
            extractor_testing::EntryNamed(bytes, row.member);
        for (const std::size_t at :
             {entry.central + row.field,
              row.localField == kNoLocalField ? kNoLocalField : entry.local + row.localField}) {
            if (at == kNoLocalField) continue;
            // The fields are little-endian, so they are read from the highest byte down and
            // written back from the lowest up. 50 C3 00 00 is 50000; adding 1 gives 51 C3 00 00.
            // Just `width` bytes are written back, so a CRC of FFFFFFFF would wrap to 0 and still
            // be a changed one.
            long long value = 0;
            for (std::size_t i = row.width; i-- > 0;)
                value = value * 256 + static_cast<unsigned char>(bytes[at + i]);
            value += row.change;
            for (std::size_t i = 0; i < row.width; ++i, value >>= 8)
                bytes[at + i] = static_cast<char>(value & 0xFF);
        }
        extractor_testing::WriteBytes(archive, bytes);
        // rmdir works only on an empty directory. It is empty here because the end of the previous
        // row removed the two sound files and checked that the damaged one was not there.
        rmdir(out.c_str());
        mkdir(out.c_str(), 0755);
        const Extraction extraction = Run();
        EXPECT_EQ(extraction.code, extractor::kSomeNotExtracted);
        const std::string line =
            std::string("Damaged, not extracted: ") + row.member + " (" + row.detail + ")";
        EXPECT_NE(std::find(extraction.lines.begin(), extraction.lines.end(), line),
                  extraction.lines.end())
            << testing::PrintToString(extraction.lines);
        // The damage stays with one member: the other two are extracted in every row.
        EXPECT_EQ(extraction.lines.back(), "1 file not extracted.");
        EXPECT_FALSE(temp.Exists("out/" + std::string(row.member)));
        // Without this the next row would find these files in "out", report them as existing, and
        // count more than one file as not extracted.
        for (const char* name : {"deflated.txt", "stored.txt", "last.txt"})
            if (std::string(name) != row.member)
                std::remove(temp.PathOf(std::string("out/") + name).c_str());
    }
}

TEST_F(ExtractTest, MixesPlainAndEncryptedMembersInOneArchive) {
    const std::vector<Member> members = {
        {.name = "stored.txt", .data = Text(70000), .method = ZIP_CM_STORE},
        {.name = "deflated.txt", .data = Text(90000, 'd')},
        {.name = "traditional.txt",
         .data = Text(30000, 't'),
         .encryption = ZIP_EM_TRAD_PKWARE,
         .password = "pw"},
        {.name = "aes.bin", .data = Noise(30000), .encryption = ZIP_EM_AES_256, .password = "pw"},
        {.name = "bzip2.txt", .data = Text(20000, 'b'), .method = ZIP_CM_BZIP2},
        {.name = "damaged.txt", .data = Text(40000, 'x')},
    };
    MakeArchive(archive, members);
    extractor_testing::ChangeDataByte(archive, "damaged.txt", 200);
    const Extraction extraction = Run("pw", 4);
    EXPECT_EQ(extraction.code, extractor::kSomeNotExtracted);
    // Two members need the password and four workers may reach them together, yet it is asked for
    // once and then used for both.
    EXPECT_EQ(extraction.passwordQuestions, 1);
    ASSERT_EQ(extraction.lines.size(), 7u);
    for (std::size_t i = 0; i + 1 < members.size(); ++i) {
        EXPECT_EQ(extraction.lines[i], "Extracted: " + members[i].name);
        EXPECT_EQ(temp.ReadFile("out/" + members[i].name), members[i].data) << members[i].name;
    }
    EXPECT_EQ(extraction.lines[5].rfind("Damaged, not extracted: damaged.txt (", 0), 0u);
    EXPECT_FALSE(temp.Exists("out/damaged.txt"));
}

// libzip refuses the whole archive for a member comment marked as UTF-8 that is not; the model
// reads it. The member only libzip could read gets its line, and the others are written.
TEST_F(ExtractTest, WritesTheRestWhenLibzipCannotOpenTheArchive) {
    // The last central header is that of packed.txt. Bit 11 of its flags, set through the upper
    // byte, declares both name and comment to be UTF-8, and the comment starts with FF FE. The
    // name is plain ASCII and stays valid, so the comment is the single cause of the refusal.
    const bool made = extractor_testing::RunPython(
        "import zipfile\n"
        "with zipfile.ZipFile('" +
        archive +
        "', 'w') as z:\n"
        "    z.writestr('plain.txt', 'plain', zipfile.ZIP_DEFLATED)\n"
        "    i = zipfile.ZipInfo('packed.txt')\n"
        "    i.compress_type = zipfile.ZIP_BZIP2\n"
        "    i.comment = b'\\xff\\xfe not UTF-8'\n"
        "    z.writestr(i, 'bz' * 100)\n"
        "b = bytearray(open('" +
        archive +
        "', 'rb').read())\n"
        "c = b.rindex(b'PK\\x01\\x02')\n"
        "b[c+9] |= 8\n"
        "open('" +
        archive + "', 'wb').write(b)\n");
    if (!made) GTEST_SKIP() << "python3 with zipfile and bz2 is needed";
    int error = 0;
    zip_t* refused = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    // Makes sure of the premise: if libzip opened this archive, packed.txt would be extracted and
    // the lines below would not fit.
    ASSERT_EQ(refused, nullptr);
    const Extraction extraction = Run();
    EXPECT_EQ(extraction.code, extractor::kSomeNotExtracted);
    // libzip's own message is passed on as the reason. The deflated member does not depend on
    // libzip, so it is written although the archive could not be opened there.
    EXPECT_EQ(extraction.lines,
              (Lines{"Extracted: plain.txt",
                     "Damaged, not extracted: packed.txt (libzip cannot read the archive: Zip "
                     "archive inconsistent)",
                     "1 file not extracted."}));
    ExpectOnlyInOut({"plain.txt"});
}
