// The chain of one run of Plover on a terminal of its own: the manager ends with exit code 1,
// the launcher runs the SHELL.BAT it wrote through the command interpreter, the batch's last
// line starts the manager again; exit codes 0 and 255 end the chain. The extractor is a stand-in
// command interpreter named by COMSPEC, which the manager runs for "PKUNZIP"; the batch runs
// through Plover's own interpreter.
#include <glob.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/pty_session.h"
#include "support/temp_dir.h"
#include "support/terminal_model.h"

namespace {

using testing_support::Bin;
using testing_support::Marker;

using testing_support::CountOf;
using testing_support::PtySession;
using testing_support::TempDir;

constexpr char kKeyHelp[] = "<Tab=Menu>  <Enter=Unzip>  <Escape=Quit>";

constexpr char kStandIn[] =
    "#!/bin/sh\n"
    "# Stands in for the interpreter's \"/C PKUNZIP ..\\NAME\": extracts one file here.\n"
    "echo extracted > EXTRACTED.TXT\n";

class ChainTest : public ::testing::Test {
  protected:
    ChainTest() {
        drive_.MakeFile("ZTOOLS/UNZIP.SH", kStandIn);
        chmod(drive_.PathOf("ZTOOLS/UNZIP.SH").c_str(), 0755);
    }
    PtySession::Options Plover(const std::string& directory = "") {
        PtySession::Options options;
        options.arguments = {Bin("plover")};
        options.environment = {"PLOVER_DRIVE=" + drive_.path(), "TERM=xterm-256color",
                               "COMSPEC=C:\\ZTOOLS\\UNZIP.SH", marker_};
        options.directory = directory.empty() ? drive_.path() : drive_.PathOf(directory);
        return options;
    }
    void ExpectAllGone(PtySession& session) {
        EXPECT_TRUE(testing_support::SameModes(session.Modes(), session.ModesBefore()));
        EXPECT_FALSE(testing_support::ProcessesRunning(marker_));
    }

    TempDir drive_;
    std::string marker_ = Marker();
};

// An archive of one file, written with the library's writing side.
void MakeArchive(const std::string& path, const std::string& file, const std::string& text) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
    ASSERT_NE(source, nullptr);
    ASSERT_GE(zip_file_add(archive, file.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
    ASSERT_EQ(zip_close(archive), 0);
}

// An archive of the given files, each holding its own name.
void MakeArchiveOf(const std::string& path, const std::vector<std::string>& files) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const std::string& file : files) {
        zip_source_t* source = zip_source_buffer(archive, file.data(), file.size(), 0);
        ASSERT_NE(source, nullptr);
        ASSERT_GE(zip_file_add(archive, file.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

// The size of the alias record of the one run whose folder lies in `temporary`; -1 when none.
off_t RecordSize(const std::string& temporary) {
    glob_t found{};
    off_t size = -1;
    struct stat status {};
    if (glob((temporary + "/plover-*/aliases").c_str(), 0, nullptr, &found) == 0 &&
        found.gl_pathc == 1 && stat(found.gl_pathv[0], &status) == 0) {
        size = status.st_size;
    }
    globfree(&found);
    return size;
}

}  // namespace

// Each opening of an archive extracts into a directory made anew, whose long names get aliases;
// the batch removes it, and its aliases leave the record before the next manager starts: a
// second opening leaves the record as large as the first did.
TEST_F(ChainTest, OpeningTheSameArchiveAgainLeavesTheAliasRecordNoLarger) {
    drive_.MakeFile("SHELL.RUN", "true\r\n");
    MakeArchiveOf(drive_.PathOf("ARC.ZIP"),
                  {"first long name.txt", "second long name.txt", "third long name.txt"});
    drive_.MakeFile("zz long name.zip", "PK");
    TempDir temporary;
    PtySession::Options options = Plover();
    options.environment.erase(options.environment.begin() + 2);  // Plover's own interpreter
    // The run folder goes to the user's runtime directory, before TMPDIR.
    options.environment.push_back("XDG_RUNTIME_DIR=" + temporary.path());
    options.environment.push_back("TMPDIR=/nonexistent");
    PtySession session(options);
    ASSERT_TRUE(session.Started());
    ASSERT_TRUE(session.WaitFor(kKeyHelp)) << session.Output();
    std::vector<off_t> sizes;
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        session.Type("\r");
        ASSERT_TRUE(session.WaitForTimes("Are you sure (Y/N)?", opening)) << session.Output();
        session.Type("y");
        ASSERT_TRUE(session.WaitForTimes(kKeyHelp, opening + 1)) << session.Output();
        ASSERT_FALSE(drive_.Exists("ARC"));
        sizes.push_back(RecordSize(temporary.path()));
    }
    EXPECT_GT(sizes[0], 0);  // the other archive's alias stays
    EXPECT_LE(sizes[1], sizes[0]) << sizes[0] << " " << sizes[1];
    session.Type("\x1b");
    EXPECT_EQ(session.WaitForExit(), 0);
    ExpectAllGone(session);
}

// A short name stays with its archive across the programs of the chain: after the first of
// three long-named archives is deleted, the batch's extractor (a program of its own) still finds
// the third under the alias the manager showed, and extracts that one.
TEST_F(ChainTest, ShortNamesStayWithTheirArchivesAcrossTheChain) {
    drive_.MakeFile("SHELL.RUN", "ls > ../WHAT.TXT\r\n");
    MakeArchive(drive_.PathOf("long name 1.zip"), "one.txt", "1");
    MakeArchive(drive_.PathOf("long name 2.zip"), "two.txt", "2");
    MakeArchive(drive_.PathOf("long name 3.zip"), "three.txt", "3");
    PtySession::Options options = Plover();
    options.environment.erase(options.environment.begin() + 2);  // Plover's own interpreter
    PtySession session(options);
    ASSERT_TRUE(session.Started());
    ASSERT_TRUE(session.WaitFor("LONGNA~3.ZIP")) << session.Output();
    // Tab, Down twice to Delete, Enter, Y: LONGNA~1.ZIP goes.
    session.Type("\t");
    session.Drain();
    session.Type("\x1b[B");
    session.Drain();
    session.Type("\x1b[B");
    session.Drain();
    session.Type("\r");
    ASSERT_TRUE(session.WaitFor("Are you sure?")) << session.Output();
    session.Type("y");
    session.Drain();
    ASSERT_FALSE(drive_.Exists("long name 1.zip"));
    // The list now holds LONGNA~2.ZIP and LONGNA~3.ZIP: Down, Enter opens the third archive.
    session.Type("\x1b[B");
    session.Drain();
    session.Type("\r");
    ASSERT_TRUE(session.WaitFor("Are you sure (Y/N)?")) << session.Output();
    EXPECT_EQ(drive_.ReadFile("WHAT.TXT"), "three.txt\n");
    EXPECT_NE(session.Output().find("\\LONGNA~3"), std::string::npos);
    const std::size_t listsSoFar = CountOf(session.Output(), kKeyHelp);
    session.Type("y");
    ASSERT_TRUE(session.WaitForTimes(kKeyHelp, listsSoFar + 1)) << session.Output();
    EXPECT_FALSE(drive_.Exists("LONGNA~3"));
    EXPECT_TRUE(drive_.Exists("long name 2.zip"));
    EXPECT_TRUE(drive_.Exists("long name 3.zip"));
    session.Type("\x1b");
    EXPECT_EQ(session.WaitForExit(), 0);
    ExpectAllGone(session);
}

TEST_F(ChainTest, TheBatchRunsBetweenTwoManagersAndEscapeEndsTheChain) {
    drive_.MakeFile("SHELL.RUN", "pwd >> ../MARKS.TXT\r\nprintf 'second\\n' >> ../MARKS.TXT\r\n");
    drive_.MakeFile("ARC.ZIP", "PK");
    PtySession session(Plover());
    ASSERT_TRUE(session.Started());
    ASSERT_TRUE(session.WaitFor(kKeyHelp)) << session.Output();
    session.Type("\r");
    // The batch: the user's commands ran in the subdirectory, then the question of DEL.
    ASSERT_TRUE(session.WaitFor("Are you sure (Y/N)?")) << session.Output();
    EXPECT_EQ(drive_.ReadFile("MARKS.TXT"), drive_.PathOf("ARC") + "\nsecond\n");
    EXPECT_TRUE(drive_.Exists("ARC/EXTRACTED.TXT"));
    EXPECT_NE(session.Output().find("The subdirecory and files in \\\\ARC"), std::string::npos);
    session.Type("y");
    // The batch's last line: a fresh manager with the list, the subdirectory gone.
    ASSERT_TRUE(session.WaitForTimes(kKeyHelp, 2)) << session.Output();
    EXPECT_FALSE(drive_.Exists("ARC"));
    EXPECT_TRUE(drive_.Exists("SHELL.BAT"));
    session.Type("\x1b");
    EXPECT_EQ(session.WaitForExit(), 0);
    ExpectAllGone(session);
}

TEST_F(ChainTest, AManagerThatEndsWith255EndsTheChain) {
    drive_.MakeFile("SHELL.RUN", "touch ../NOT.RUN\r\n");
    drive_.MakeFile("ARC.ZIP", "PK");
    PtySession::Options options = Plover();
    options.environment[2] = "COMSPEC=C:\\ZTOOLS\\NONE.SH";  // no interpreter to start
    PtySession session(options);
    ASSERT_TRUE(session.Started());
    ASSERT_TRUE(session.WaitFor(kKeyHelp)) << session.Output();
    session.Type("\r");
    ASSERT_TRUE(session.WaitFor("cannot be started")) << session.Output();
    session.Type("k");
    EXPECT_EQ(session.WaitForExit(), 255);
    EXPECT_FALSE(drive_.Exists("SHELL.BAT"));
    EXPECT_FALSE(drive_.Exists("NOT.RUN"));
    ExpectAllGone(session);
}

// The manager writes SHELL.BAT into the directory it lists, which the user chose; a SHELL.BAT
// left where plover was started is never run.
TEST_F(ChainTest, OnlyTheBatchTheManagerWroteIsRun) {
    drive_.MakeFile("SHELL.RUN", "touch ../FRESH.RUN\r\n");
    drive_.MakeFile("SHELL.BAT", "@ECHO OFF\r\ntouch STALE.RUN\r\nPLOVER\r\n");
    drive_.MakeFile("GAMES/ARC.ZIP", "PK");
    PtySession session(Plover());
    ASSERT_TRUE(session.Started());
    // No archive here: a key opens the chooser, Space enters GAMES, Enter keeps it.
    ASSERT_TRUE(session.WaitFor("No ZIPs in current directory.")) << session.Output();
    session.Type("k");
    session.Drain();
    session.Type(" ");
    session.Drain();
    session.Type("\r");
    ASSERT_TRUE(session.WaitFor(kKeyHelp)) << session.Output();
    session.Type("\r");
    ASSERT_TRUE(session.WaitFor("Are you sure (Y/N)?")) << session.Output();
    session.Type("y");
    // The fresh manager starts in GAMES, which holds no SHELL.RUN of its own.
    ASSERT_TRUE(session.WaitFor("No SHELL.RUN, read PLOVER.DOC")) << session.Output();
    EXPECT_EQ(session.WaitForExit(), 0);
    EXPECT_TRUE(drive_.Exists("GAMES/FRESH.RUN"));
    EXPECT_TRUE(drive_.Exists("GAMES/SHELL.BAT"));
    EXPECT_FALSE(drive_.Exists("STALE.RUN"));
    EXPECT_FALSE(drive_.Exists("GAMES/STALE.RUN"));
    ExpectAllGone(session);
}

// The real extractor at the manager's PKUNZIP step: the words of a damaged archive stay on the
// terminal with DOS's "Press any key to continue . . ." until a key, and only then does the
// batch run; a sound archive goes on to the batch without a wait.
TEST(ChainExtraction, AFailedExtractionWaitsForAKeyAndASoundOneGoesOn) {
    for (const bool damaged : {true, false}) {
        SCOPED_TRACE(damaged ? "damaged" : "sound");
        TempDir drive;
        drive.MakeFile("SHELL.RUN", "touch ../RAN.TXT\r\n");
        if (damaged) {
            drive.MakeFile("ARC.ZIP", "PK\x03\x04 and nothing of an archive");
        } else {
            MakeArchive(drive.PathOf("ARC.ZIP"), "inside.txt", "inside");
        }
        const std::string marker = Marker() + (damaged ? "d" : "s");
        PtySession::Options options;
        options.arguments = {Bin("plover")};
        options.environment = {"PLOVER_DRIVE=" + drive.path(), "TERM=xterm-256color", marker};
        options.directory = drive.path();
        PtySession session(options);
        ASSERT_TRUE(session.Started());
        ASSERT_TRUE(session.WaitFor(kKeyHelp)) << session.Output();
        session.Type("\r");
        if (damaged) {
            ASSERT_TRUE(session.WaitFor("Press any key to continue . . .")) << session.Output();
            session.Drain();
            EXPECT_FALSE(drive.Exists("RAN.TXT")) << "the batch waits for the key";
            testing_support::TerminalModel screen({});
            screen.Take(session.Output());
            EXPECT_FALSE(screen.alternate);
            EXPECT_EQ(screen.TextAt(0, 0, 13), "plover-unzip:");
            session.Type("x");
        }
        ASSERT_TRUE(session.WaitFor("Are you sure (Y/N)?")) << session.Output();
        session.Type("y");
        ASSERT_TRUE(session.WaitForTimes(kKeyHelp, 2)) << session.Output();
        EXPECT_TRUE(drive.Exists("RAN.TXT"));
        if (!damaged) {
            EXPECT_EQ(session.Output().find("Press any key"), std::string::npos);
        }
        session.Type("\x1b");
        EXPECT_EQ(session.WaitForExit(), 0);
        EXPECT_FALSE(testing_support::ProcessesRunning(marker));
    }
}
