// The interpreter's DEL of a directory against another user who may write the directory that
// holds it: while DOS's question waits, the directory is moved away and a link to the user's
// own directory, or another directory of the user's, is put under its name. The answer Y
// empties the directory the question was about, and nothing else. The interpreter runs on a
// pseudo-terminal of its own, as the user runs it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "platform/process.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"

namespace {

using testing_support::PtySession;
using testing_support::Snapshot;
using testing_support::TempDir;

constexpr int kRounds = 20;

}  // namespace

TEST(InterpreterRaceTest, WhatDelAskedAboutIsWhatItEmpties) {
    TempDir drive;
    drive.MakeFile("VICTIM/KEEP.TXT", "the user's own");
    drive.MakeFile("VICTIM/.hidden", "the user's own too");
    drive.MakeFile("LIST/OTHER/MINE.TXT", "the user's other directory");
    const auto victim = Snapshot(drive.PathOf("VICTIM"));
    const auto other = Snapshot(drive.PathOf("LIST/OTHER"));
    const std::string t = drive.PathOf("LIST/T");
    const std::string moved = drive.PathOf("LIST/T.MOVED");
    for (int round = 0; round < kRounds; ++round) {
        const bool link = round % 2 == 0;
        SCOPED_TRACE(std::to_string(round) + (link ? ": a link" : ": another directory"));
        drive.MakeFile("LIST/T/ONE.TXT", "extracted");
        drive.MakeFile("LIST/T/Long name.txt", "extracted");
        PtySession::Options options;
        options.arguments = {platform::ProgramPath(platform::kInterpreterProgram), "/C", "DEL",
                             "T"};
        options.environment = {"PLOVER_DRIVE=" + drive.path(),
                               "PLOVER_HANDOFF=", testing_support::Marker()};
        options.directory = drive.PathOf("LIST");
        PtySession session(options);
        ASSERT_TRUE(session.Started());
        ASSERT_TRUE(session.WaitFor("Are you sure (Y/N)?")) << session.Output();
        // The other user, while the question waits.
        ASSERT_EQ(std::rename(t.c_str(), moved.c_str()), 0);
        if (link) {
            ASSERT_EQ(symlink("../VICTIM", t.c_str()), 0);
        } else {
            ASSERT_EQ(std::rename(drive.PathOf("LIST/OTHER").c_str(), t.c_str()), 0);
        }
        session.Type("y");
        EXPECT_EQ(session.WaitForExit(), 0) << session.Output();
        EXPECT_TRUE(std::filesystem::is_empty(moved)) << "the directory asked about is emptied";
        EXPECT_EQ(Snapshot(drive.PathOf("VICTIM")), victim);
        if (link) {
            unlink(t.c_str());
        } else {
            EXPECT_EQ(drive.ReadFile("LIST/T/MINE.TXT"), "the user's other directory");
            std::rename(t.c_str(), drive.PathOf("LIST/OTHER").c_str());
        }
        std::filesystem::remove_all(moved);
    }
    EXPECT_EQ(Snapshot(drive.PathOf("LIST/OTHER")), other);
}
