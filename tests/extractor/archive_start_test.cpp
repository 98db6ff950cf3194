// Where an archive begins: self-extractors with and without adjusted offsets, a program in front
// that holds a stray signature; and the extension supplied to an archive's host path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_fixtures.h"
#include "extractor/archive_model.h"
#include "support/temp_dir.h"

namespace {

using extractor_testing::ExtractInto;
using extractor_testing::Extraction;
using extractor_testing::MakeArchive;
using Lines = std::vector<std::string>;

// A stand-in for the program in front of a self-extracting archive, with a stray signature.
std::string Stub() {
    std::string stub = "#!/bin/sh\necho this is a self-extractor\nexit 0\n";
    // The explicit length takes exactly the 4 bytes of the signature. It lands at offset 47, after
    // the three script lines, and the padding brings the stub to 3000 bytes, the start that the
    // first test expects.
    stub += std::string("PK\x05\x06", 4) + "not an end record";
    stub.resize(3000, '\x90');
    return stub;
}

class ArchiveStartTest : public testing::Test {
  protected:
    testing_support::TempDir temp;
    // Declared after `temp`, whose paths the two initialisers use: members are initialised in the
    // order of their declaration.
    std::string archive = temp.PathOf("archive.zip");
    std::string out = temp.MakeDirectory("out");

    // Puts the stub in front of a finished archive without touching its offsets, so they are 3000
    // too small when counted from the file's first byte.
    void MakeSelfExtractor() {
        MakeArchive(archive, {{.name = "inside.txt", .data = "inside"},
                              {.name = "second.txt", .data = std::string(5000, 's')}});
        extractor_testing::WriteBytes(archive, Stub() + extractor_testing::ReadBytes(archive));
    }
};

TEST_F(ArchiveStartTest, FindsTheStartOfASelfExtractorWhoseOffsetsWereNotAdjusted) {
    MakeSelfExtractor();
    extractor::ArchiveModel model = extractor::ReadArchiveModel(archive);
    ASSERT_EQ(model.failure, extractor::ModelFailure::None) << model.detail;
    EXPECT_EQ(model.start, Stub().size());
    extractor::CloseModel(model);
    const Extraction extraction = ExtractInto(archive, out);
    EXPECT_EQ(extraction.code, extractor::kAllExtracted);
    EXPECT_EQ(extraction.lines, (Lines{"Extracted: inside.txt", "Extracted: second.txt"}));
    EXPECT_EQ(temp.ReadFile("out/second.txt"), std::string(5000, 's'));
}

TEST_F(ArchiveStartTest, ReadsASelfExtractorWhoseOffsetsWereAdjustedAsItIs) {
    if (!extractor_testing::HaveProgram("zip")) GTEST_SKIP() << "Info-ZIP zip is not installed";
    MakeSelfExtractor();
    // zip -A rewrites the offsets to count from the start of the file, so the model's start is 0
    // although the stub is still in front.
    ASSERT_EQ(extractor_testing::RunShell("zip -q -A " + archive), 0);
    extractor::ArchiveModel model = extractor::ReadArchiveModel(archive);
    EXPECT_EQ(model.start, 0u);
    extractor::CloseModel(model);
    const Extraction extraction = ExtractInto(archive, out);
    EXPECT_EQ(extraction.code, extractor::kAllExtracted);
    EXPECT_EQ(temp.ReadFile("out/inside.txt"), "inside");
}

TEST_F(ArchiveStartTest, NamesAPrefixedArchiveThatDoesNotAddUpAsDamaged) {
    MakeSelfExtractor();
    // EntriesOf gets the bytes behind the stub, so the offset it gives counts from there, and the
    // stub's 3000 bytes are added back to index the whole file.
    std::string bytes = extractor_testing::ReadBytes(archive);
    // The central directory's first signature, damaged.
    bytes[Stub().size() + extractor_testing::EntriesOf(bytes.substr(Stub().size()))[0].central] =
        'Q';
    extractor_testing::WriteBytes(archive, bytes);
    const Extraction extraction = ExtractInto(archive, out);
    EXPECT_EQ(extraction.code, extractor::kArchiveUnusable);
    ASSERT_EQ(extraction.lines.size(), 1u);
    // rfind with position 0 can match only at the beginning, so a result of 0 means that the line
    // starts with this text. What follows "damaged" is left open.
    EXPECT_EQ(extraction.lines[0].rfind("Cannot read " + archive + ": damaged", 0), 0u)
        << extraction.lines[0];
}

TEST_F(ArchiveStartTest, SuppliesTheExtensionOfAHostPath) {
    temp.MakeFile("lower.zip");
    temp.MakeFile("both.ZIP");
    temp.MakeFile("both.zip");
    struct Case {
        const char* given;
        const char* path;
    };
    // The row "both" shows that .ZIP wins when the two files exist, and "missing" that it is also
    // the answer when neither does. The dot of dotted.dir belongs to a directory and does not
    // count as an extension of x.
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
