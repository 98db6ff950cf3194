// Another user who may write the listed directory (a shared folder of archives) races the chain
// of one run of Plover on a terminal of its own: a racer thread waits, through inotify, for the
// manager to write SHELL.BAT, and at once puts something else under a name the batch uses.
// Whatever it puts there, the other user's lines never run, nothing of the user's is deleted,
// and the user's commands run in the subdirectory the manager made or not at all; the chain
// goes on to the list. Each race is run many times in a row in one run of Plover.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>

#include "support/pty_session.h"
#include "support/temp_dir.h"

namespace {

using testing_support::Bin;
using testing_support::CountOf;
using testing_support::PtySession;
using testing_support::Snapshot;
using testing_support::TempDir;

constexpr int kRounds = 20;
constexpr char kKeyHelp[] = "<Tab=Menu>  <Enter=Unzip>  <Escape=Quit>";
constexpr char kQuestion[] = "Are you sure (Y/N)?";
constexpr char kPressAnyKey[] = "Press any key to continue . . .";
constexpr char kReplacedBeforeRun[] =
    "The subdirectory ARC was replaced; nothing was run or deleted.";
constexpr char kBatchReplaced[] = "SHELL.BAT was replaced; the batch Plover wrote runs instead.";
constexpr char kLeftAfterDelete[] =
    "The subdirectory ARC was replaced; its files were deleted, the directory was left.";
constexpr char kReplacedBeforeDelete[] = "The subdirectory ARC was replaced; nothing was deleted.";

constexpr char kStandIn[] =
    "#!/bin/sh\n"
    "# Stands in for the interpreter's \"/C PKUNZIP ..\\NAME\": extracts one file here.\n"
    "echo extracted > EXTRACTED.TXT\n";

// The other user: each time `name` is written and closed in `directory`, `swap` runs at once.
class Racer {
  public:
    Racer(const std::string& directory, const std::string& name, std::function<void()> swap)
        : name_(name), swap_(std::move(swap)) {
        notify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        inotify_add_watch(notify_, directory.c_str(), IN_CLOSE_WRITE);
        thread_ = std::thread([this] { Watch(); });
    }
    ~Racer() {
        stop_ = true;
        thread_.join();
        close(notify_);
    }
    int swaps() const { return swaps_; }

  private:
    void Watch() {
        alignas(inotify_event) char buffer[4096];
        while (!stop_) {
            pollfd ready{notify_, POLLIN, 0};
            if (poll(&ready, 1, 20) <= 0) continue;
            const ssize_t length = read(notify_, buffer, sizeof buffer);
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && name_ == event->name) {
                    swap_();
                    ++swaps_;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }
    std::string name_;
    std::function<void()> swap_;
    int notify_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> swaps_{0};
    std::thread thread_;
};

class RaceTest : public ::testing::Test {
  protected:
    RaceTest() {
        drive_.MakeFile("ZTOOLS/UNZIP.SH", kStandIn);
        chmod(drive_.PathOf("ZTOOLS/UNZIP.SH").c_str(), 0755);
        drive_.MakeFile("ARC.ZIP", "PK");
        // The user's command: where it ran, one line a run.
        drive_.MakeFile("SHELL.RUN", "pwd >> " + drive_.PathOf("MARKS.TXT") + "\r\n");
        drive_.MakeFile("VICTIM/KEEP.TXT", "the user's own");
        drive_.MakeFile("VICTIM/.hidden", "the user's own too");
    }
    PtySession::Options Plover() {
        PtySession::Options options;
        options.arguments = {Bin("plover")};
        options.environment = {"PLOVER_DRIVE=" + drive_.path(), "TERM=xterm-256color",
                               "COMSPEC=C:\\ZTOOLS\\UNZIP.SH", testing_support::Marker()};
        options.directory = drive_.path();
        return options;
    }
    std::string Marks() { return drive_.ReadFile("MARKS.TXT"); }

    TempDir drive_;
};

}  // namespace

// The other user renames a batch of their own over SHELL.BAT the moment the manager has written
// it: the batch the manager wrote runs all the same, every time, and the other one never does; a
// line says that the file was replaced.
TEST_F(RaceTest, ABatchSwappedInForShellBatNeverRuns) {
    const std::string other = "@ECHO OFF\r\ntouch " + drive_.PathOf("OTHER.RAN") + "\r\nPLOVER\r\n";
    Racer racer(drive_.path(), "SHELL.BAT", [&] {
        drive_.MakeFile("ZTOOLS/OTHER.BAT", other);
        std::rename(drive_.PathOf("ZTOOLS/OTHER.BAT").c_str(), drive_.PathOf("SHELL.BAT").c_str());
    });
    PtySession session(Plover());
    ASSERT_TRUE(session.Started());
    ASSERT_TRUE(session.WaitFor(kKeyHelp)) << session.Output();
    std::string expected;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE(round);
        session.Type("\r");
        ASSERT_TRUE(session.WaitForTimes(kQuestion, round)) << session.Output();
        for (int wait = 0; wait < 1000 && racer.swaps() < round; ++wait) usleep(1000);
        EXPECT_EQ(drive_.ReadFile("SHELL.BAT"), other) << "the racer did not swap";
        session.Type("y");
        ASSERT_TRUE(session.WaitForTimes(kKeyHelp, round + 1)) << session.Output();
        EXPECT_FALSE(drive_.Exists("ARC"));
        expected += drive_.PathOf("ARC") + "\n";
    }
    session.Type("\x1b");
    EXPECT_EQ(session.WaitForExit(), 0);
    EXPECT_FALSE(drive_.Exists("OTHER.RAN"));
    EXPECT_EQ(Marks(), expected);
    EXPECT_EQ(racer.swaps(), kRounds);
    // The line comes when the swap came before the interpreter looked; a racer slowed down by a
    // busy machine may come after, and its batch does not run then either.
    EXPECT_GT(CountOf(session.Output(), kBatchReplaced), 0u);
}

// The moment SHELL.BAT is written, the subdirectory is moved away and a link to the user's own
// directory, another directory of the user's, or nothing is put under its name. The user's
// commands do not run (or, had the batch entered the subdirectory already, ran in it), nothing
// is deleted, a line says why, and after a key the list comes back.
TEST_F(RaceTest, ASubdirectorySwappedAfterTheBatchIsWrittenIsNeitherEnteredNorEmptied) {
    drive_.MakeFile("OTHER/MINE.TXT", "the user's other directory");
    const auto victim = Snapshot(drive_.PathOf("VICTIM"));
    const auto otherBefore = Snapshot(drive_.PathOf("OTHER"));
    const std::string arc = drive_.PathOf("ARC");
    const std::string moved = drive_.PathOf("ARC.MOVED");
    int variant = 0;
    Racer racer(drive_.path(), "SHELL.BAT", [&] {
        std::rename(arc.c_str(), moved.c_str());
        if (variant == 0) symlink("VICTIM", arc.c_str());
        if (variant == 1) std::rename(drive_.PathOf("OTHER").c_str(), arc.c_str());
    });
    PtySession session(Plover());
    ASSERT_TRUE(session.Started());
    ASSERT_TRUE(session.WaitFor(kKeyHelp)) << session.Output();
    for (int round = 1; round <= kRounds; ++round) {
        variant = round % 3;
        SCOPED_TRACE("round " + std::to_string(round) + ", variant " + std::to_string(variant));
        session.Type("\r");
        ASSERT_TRUE(session.WaitForTimes(kPressAnyKey, round)) << session.Output();
        // Nothing extracted was deleted; the user's directories are as they were.
        EXPECT_EQ(drive_.ReadFile("ARC.MOVED/EXTRACTED.TXT"), "extracted\n");
        EXPECT_EQ(Snapshot(drive_.PathOf("VICTIM")), victim);
        if (variant == 1) {
            EXPECT_EQ(drive_.ReadFile("ARC/MINE.TXT"), "the user's other directory");
            EXPECT_FALSE(drive_.Exists("ARC/EXTRACTED.TXT"));
        }
        session.Type("k");
        ASSERT_TRUE(session.WaitForTimes(kKeyHelp, round + 1)) << session.Output();
        // The other user's doing undone, for the next round.
        if (variant == 1) {
            std::rename(arc.c_str(), drive_.PathOf("OTHER").c_str());
        } else {
            unlink(arc.c_str());
        }
        std::filesystem::remove_all(moved);
    }
    session.Type("\x1b");
    EXPECT_EQ(session.WaitForExit(), 0);
    EXPECT_EQ(racer.swaps(), kRounds);
    EXPECT_EQ(Snapshot(drive_.PathOf("OTHER")), otherBefore);
    // The batch entered the subdirectory before the racer came (a racer slowed down by a busy
    // machine): the user's command ran in it, and the DEL found the name replaced.
    const std::size_t ranLate = CountOf(Marks(), arc + "\n") + CountOf(Marks(), moved + "\n");
    EXPECT_EQ(CountOf(Marks(), "\n"), ranLate) << Marks();
    EXPECT_EQ(CountOf(session.Output(), kReplacedBeforeRun), kRounds - ranLate);
    EXPECT_EQ(CountOf(session.Output(), kReplacedBeforeDelete), ranLate);
    EXPECT_LT(ranLate, static_cast<std::size_t>(kRounds)) << "the racer was always too late";
}

// While the batch's DEL asks its question, the subdirectory is moved away and a link to the
// user's own directory put under its name: the answer empties the directory the question was
// about (the one the manager made), the user's directory stays as it was, and a line says that
// the subdirectory itself was left where the other user moved it.
TEST_F(RaceTest, ALinkSwappedInDuringTheQuestionOfDelEmptiesNothingOfTheUsers) {
    const auto victim = Snapshot(drive_.PathOf("VICTIM"));
    const std::string arc = drive_.PathOf("ARC");
    const std::string moved = drive_.PathOf("ARC.MOVED");
    PtySession session(Plover());
    ASSERT_TRUE(session.Started());
    ASSERT_TRUE(session.WaitFor(kKeyHelp)) << session.Output();
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE(round);
        session.Type("\r");
        ASSERT_TRUE(session.WaitForTimes(kQuestion, round)) << session.Output();
        ASSERT_EQ(std::rename(arc.c_str(), moved.c_str()), 0);
        ASSERT_EQ(symlink("VICTIM", arc.c_str()), 0);
        session.Type("y");
        ASSERT_TRUE(session.WaitForTimes(kLeftAfterDelete, round)) << session.Output();
        EXPECT_EQ(Snapshot(drive_.PathOf("VICTIM")), victim);
        EXPECT_TRUE(std::filesystem::is_empty(moved));
        ASSERT_TRUE(session.WaitForTimes(kPressAnyKey, round)) << session.Output();
        session.Type("k");
        ASSERT_TRUE(session.WaitForTimes(kKeyHelp, round + 1)) << session.Output();
        unlink(arc.c_str());
        std::filesystem::remove_all(moved);
    }
    session.Type("\x1b");
    EXPECT_EQ(session.WaitForExit(), 0);
    EXPECT_EQ(CountOf(Marks(), arc + "\n"), static_cast<std::size_t>(kRounds));
}
