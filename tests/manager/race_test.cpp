// The manager against another user who may write the directories it works in: while one of its
// questions waits, or right after it, names are exchanged, renamed and replaced. What a question
// asked about is what is emptied, erased or overwritten after it; nothing of the user's that
// another user puts under the name is. Each race runs many times in a row.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "manager_fixture.h"
#include "support/screen_expect.h"

using namespace platform::keys;
using platform::ScriptStep;
using platform::TestMachine;

namespace {

constexpr int kRounds = 20;
constexpr int kCopy = 1, kMove = 2, kDelete = 3;

constexpr char kStandIn[] =
    "#!/bin/sh\n"
    "# A stand-in command interpreter: extracts one file here.\n"
    "echo new > EXTRACTED.TXT\n";

// The entries under `root`, with their bytes.
std::map<std::string, std::string> Contents(const std::filesystem::path& root) {
    std::map<std::string, std::string> seen;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::ifstream in(entry.path(), std::ios::binary);
        seen[entry.path().lexically_relative(root).string()].assign(
            std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return seen;
}

ino_t InodeOf(const std::filesystem::path& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Which of the names holds the entry of inode `inode` now; empty when none does.
std::filesystem::path Holder(const std::vector<std::filesystem::path>& names, ino_t inode) {
    for (const auto& name : names) {
        if (InodeOf(name) == inode) return name;
    }
    return {};
}

// Another user who exchanges two names of a directory as fast as the host lets them, until the
// end of the test's round.
class Exchanger {
  public:
    Exchanger(std::filesystem::path first, std::filesystem::path second)
        : first_(std::move(first)), second_(std::move(second)) {}
    ~Exchanger() { Stop(); }
    void Start() {
        thread_ = std::thread([this] {
            while (!stop_) {
                if (renameat2(AT_FDCWD, first_.c_str(), AT_FDCWD, second_.c_str(),
                              RENAME_EXCHANGE) == 0) {
                    ++exchanges_;
                }
            }
        });
    }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int exchanges() const { return exchanges_; }

  private:
    std::filesystem::path first_, second_;
    std::atomic<bool> stop_{false};
    std::atomic<int> exchanges_{0};
    std::thread thread_;
};

}  // namespace

class RaceTest : public ManagerTest {
  protected:
    RaceTest() {
        MakeFile("TOOLS/CMD.SH", kStandIn);
        chmod(Host("TOOLS/CMD.SH").c_str(), 0755);
        setenv("COMSPEC", "C:\\TOOLS\\CMD.SH", 1);
        unsetenv("PLOVER_HANDOFF");
        MakeFile("SHELL.RUN");
    }
    ~RaceTest() override { unsetenv("COMSPEC"); }
};

// "Subdirectory already exists.  Delete?": from the question on, another user exchanges the
// subdirectory with a directory of the user's that holds files of the same names. Y empties the
// directory the question was about, and the user's directory keeps every file.
TEST_F(RaceTest, TheSubdirectoryEmptiedAfterTheQuestionIsTheOneAskedAbout) {
    const std::vector<std::filesystem::path> names = {Host("ARC"), Host("VICTIM")};
    int exchanges = 0;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE(round);
        std::filesystem::remove_all(Host("ARC"));
        std::filesystem::remove_all(Host("VICTIM"));
        MakeFile("ARC.ZIP", "PK");
        for (const char* name : {"ONE.TXT", "TWO.TXT", "Long name.txt", ".hidden"}) {
            MakeFile(std::string("ARC/") + name, "old extracted");
            MakeFile(std::string("VICTIM/") + name, "the user's own");
        }
        const ino_t victim = InodeOf(Host("VICTIM"));
        const auto before = Contents(Host("VICTIM"));
        Exchanger other(Host("ARC"), Host("VICTIM"));
        Start();
        const int code = RunManager({Enter(), Do([&] { other.Start(); }), Char('Y')});
        other.Stop();
        exchanges += other.exchanges();
        // Unzipped (1), or the name led to the user's directory when the subdirectory was to be
        // made anew: the list again with a message (the script ran out there).
        EXPECT_TRUE(code == 1 || code == TestMachine::kScriptRanOut) << code;
        const std::filesystem::path holder = Holder(names, victim);
        ASSERT_FALSE(holder.empty()) << "the user's directory is gone";
        EXPECT_EQ(Contents(holder), before);
    }
    EXPECT_GT(exchanges, 0);
}

// "File already exists.  Overwrite?" of Copy and Move, and "Are you sure?" of Delete: while the
// question waits, the archive asked about is renamed away and a file of the user's is renamed
// under its name. Y erases and overwrites nothing of the user's.
TEST_F(RaceTest, AFileSwappedInDuringAQuestionIsNeitherErasedNorOverwritten) {
    struct Row {
        const char* name;
        int command;
        std::string directory;  // where the archive asked about lies
    };
    const Row rows[] = {
        {"Copy", kCopy, "GAMES/"},
        {"Move", kMove, "GAMES/"},
        {"Delete", kDelete, ""},
    };
    for (int round = 0; round < kRounds; ++round) {
        const Row& row = rows[round % 3];
        SCOPED_TRACE(std::to_string(round) + ": " + row.name);
        std::filesystem::remove_all(Host("GAMES"));
        MakeFile("ALPHA.ZIP", "alpha");
        MakeFile("BETA.ZIP", "beta");
        MakeFile("GAMES/ALPHA.ZIP", "older");
        MakeFile(row.directory + "REPORT.DOC", "the user's own");
        const std::string asked = row.directory + "ALPHA.ZIP";
        const ino_t report = InodeOf(Host(row.directory + "REPORT.DOC"));
        auto swap = [&] {
            ASSERT_EQ(rename(Host(asked).c_str(), Host(asked + ".OLD").c_str()), 0);
            ASSERT_EQ(rename(Host(row.directory + "REPORT.DOC").c_str(), Host(asked).c_str()), 0);
        };
        // The chooser at the root shows GAMES first: Space enters it, Enter keeps it.
        std::vector<ScriptStep> script = MenuCommand(row.command);
        if (row.command != kDelete) script = Then(script, {Space(), Enter()});
        Start();
        RunManager(Then(script, {Do(swap), Char('Y')}));
        EXPECT_EQ(InodeOf(Host(asked)), report);
        EXPECT_EQ(drive_.ReadFile(asked), "the user's own");
        // The archive asked about stays, under its new name or, not copied, as the source.
        EXPECT_EQ(drive_.ReadFile(row.command == kDelete ? "ALPHA.ZIP.OLD" : "ALPHA.ZIP"), "alpha");
    }
}

// Right after "Overwrite?" was answered Y and the old archive erased, another user renames a file
// of the user's under the name, before the copy is made: the copy does not empty it.
TEST_F(RaceTest, AFileSwappedInBeforeTheCopyIsNotEmptied) {
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE(round);
        std::filesystem::remove_all(Host("GAMES"));
        MakeFile("ALPHA.ZIP", "alpha");
        MakeFile("GAMES/ALPHA.ZIP", "older");
        MakeFile("GAMES/REPORT.DOC", "the user's own");
        const ino_t report = InodeOf(Host("GAMES/REPORT.DOC"));
        // The other user waits for the erase of the old archive, and renames at once.
        const int notify = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(inotify_add_watch(notify, Host("GAMES").c_str(), IN_DELETE), 0);
        std::thread other([&] {
            alignas(inotify_event) char buffer[4096];
            pollfd ready{notify, POLLIN, 0};
            if (poll(&ready, 1, 10000) > 0 && read(notify, buffer, sizeof buffer) > 0) {
                rename(Host("GAMES/REPORT.DOC").c_str(), Host("GAMES/ALPHA.ZIP").c_str());
            }
        });
        Start();
        RunManager(Then(Then(MenuCommand(kCopy), {Space(), Enter()}), {Char('Y')}));
        other.join();
        close(notify);
        EXPECT_EQ(InodeOf(Host("GAMES/ALPHA.ZIP")), report);
        EXPECT_EQ(drive_.ReadFile("GAMES/ALPHA.ZIP"), "the user's own");
    }
}
