// Finding where an archive begins: self-extractors with and without adjusted offsets; and the
// extension supplied to an archive's host path.
#include "extractor/archive_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "archive_fixtures.h"
#include "support/temp_dir.h"

namespace {

using extractor_testing::ExtractInto;
using extractor_testing::Extraction;
using extractor_testing::MakeArchive;
using extractor_testing::Member;
using Lines = std::vector<std::string>;

// A stand-in for the program in front of a self-extracting archive, with a stray signature.
std::string Stub() {
    std::string stub = "#!/bin/sh\necho this is a self-extractor\nexit 0\n";
    // A false end signature well ahead of the real one: a search that settles for the first match
    // would take this text for the end record.
    stub += std::string("PK\x05\x06", 4) + "not an end record";
    stub.resize(3000, '\x90');
    return stub;
}

extractor::EndRecord EndRecordOf(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    const extractor::EndRecord record = extractor::ReadEndRecord(fd);
    close(fd);
    return record;
}

// The order of the members matters: archive and out are initialised from temp, which must
// therefore be declared before them.
class ArchiveFileTest : public testing::Test {
  protected:
    testing_support::TempDir temp;
    std::string archive = temp.PathOf("archive.zip");
    std::string out = temp.MakeDirectory("out");

    // Puts the 3000 bytes of Stub in front of a finished archive. The offsets inside still count
    // from the archive's own first byte, so each is 3000 too low for the new file.
    void MakeSelfExtractor() {
        MakeArchive(archive, {{.name = "inside.txt", .data = "inside"},
                              {.name = "second.txt", .data = std::string(5000, 's')}});
        extractor_testing::WriteBytes(archive, Stub() + extractor_testing::ReadBytes(archive));
    }
};

TEST_F(ArchiveFileTest, FindsTheStartOfASelfExtractorWhoseOffsetsWereNotAdjusted) {
    MakeSelfExtractor();
    EXPECT_EQ(extractor::LeadingBytes(EndRecordOf(archive)), Stub().size());
    extractor::ArchiveLocation location;
    extractor::OpenFailure failure = extractor::OpenFailure::None;
    std::string detail;
    zip_t* opened = extractor::OpenArchive(archive, location, failure, detail);
    ASSERT_NE(opened, nullptr) << detail;
    EXPECT_EQ(location.start, Stub().size());
    // Closes the handle without writing anything back, so the extraction below reads the file
    // unchanged.
    zip_discard(opened);

    const Extraction extraction = ExtractInto(archive, out);
    EXPECT_EQ(extraction.code, extractor::kAllExtracted);
    EXPECT_EQ(extraction.lines, (Lines{"Extracted: inside.txt", "Extracted: second.txt"}));
    EXPECT_EQ(temp.ReadFile("out/second.txt"), std::string(5000, 's'));
}

TEST_F(ArchiveFileTest, ReadsASelfExtractorWhoseOffsetsWereAdjustedAsItIs) {
    if (!extractor_testing::HaveProgram("zip")) GTEST_SKIP() << "Info-ZIP zip is not installed";
    MakeSelfExtractor();
    // With -A, zip rewrites the offsets to count from the start of the whole file. The stub is
    // still there, yet no leading bytes remain to be accounted for.
    ASSERT_EQ(extractor_testing::RunShell("zip -q -A " + archive), 0);
    EXPECT_EQ(extractor::LeadingBytes(EndRecordOf(archive)), 0u);
    const Extraction extraction = ExtractInto(archive, out);
    EXPECT_EQ(extraction.code, extractor::kAllExtracted);
    EXPECT_EQ(temp.ReadFile("out/inside.txt"), "inside");
}

TEST_F(ArchiveFileTest, NamesAPrefixedArchiveThatDoesNotAddUpAsUnreadable) {
    MakeSelfExtractor();
    // EntriesOf needs offsets that count from the first byte it is given, so it gets the part
    // after the stub, and the stub's size is added back to reach the same byte in the whole file.
    std::string bytes = extractor_testing::ReadBytes(archive);
    // The central directory's first signature, damaged.
    bytes[Stub().size() + extractor_testing::EntriesOf(bytes.substr(Stub().size()))[0].central] =
        'Q';
    extractor_testing::WriteBytes(archive, bytes);
    const Extraction extraction = ExtractInto(archive, out);
    EXPECT_EQ(extraction.code, extractor::kArchiveUnusable);
    ASSERT_EQ(extraction.lines.size(), 1u);
    // Searching backwards from position 0 can match nowhere but at the start, so this checks the
    // beginning of the line and leaves the rest of the message open.
    EXPECT_EQ(extraction.lines[0].rfind("Cannot read " + archive + ": damaged", 0), 0u)
        << extraction.lines[0];
}

TEST_F(ArchiveFileTest, ReadsTheEndRecordOfAnOrdinaryArchive) {
    MakeArchive(archive, {{.name = "a.txt", .data = "a"}}, "comment");
    const extractor::EndRecord record = EndRecordOf(archive);
    ASSERT_TRUE(record.found);
    EXPECT_EQ(extractor::LeadingBytes(record), 0u);
    const std::string bytes = extractor_testing::ReadBytes(archive);
    // The end record has 22 fixed bytes, followed here by the 7 letters of "comment".
    EXPECT_EQ(record.position, bytes.size() - 22 - 7);
    EXPECT_EQ(record.directoryOffset, extractor_testing::EntriesOf(bytes)[0].central);
}

TEST_F(ArchiveFileTest, SuppliesTheExtensionOfAHostPath) {
    temp.MakeFile("lower.zip");
    temp.MakeFile("both.ZIP");
    temp.MakeFile("both.zip");
    struct Case {
        const char* given;
        const char* path;
    };
    // With both spellings on disk .ZIP wins, and it is also the answer when neither exists. A name
    // that has an extension stays as given, while a dot in a directory's name does not count as
    // one. The "both" row needs a file system that tells upper from lower case.
    const std::vector<Case> cases = {
        {"lower", "lower.zip"},
        {"both", "both.ZIP"},
        {"missing", "missing.ZIP"},
        {"named.zip", "named.zip"},
        {"dotted.dir/x", "dotted.dir/x.ZIP"},
    };
    for (const Case& row : cases)
        EXPECT_EQ(extractor::HostArchivePath(temp.PathOf(row.given)), temp.PathOf(row.path))
            << row.given;
}

}  // namespace
