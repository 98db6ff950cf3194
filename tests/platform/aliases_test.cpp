// Aliases that never move: once a host name has a short name it keeps it for the whole run,
// whatever happens to the other entries of its directory, in this program and in the next one
// that shares the record named by PLOVER_ALIASES; a fresh run gives the same aliases to the same
// directory contents.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/chain.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/test_hooks.h"
#include "platform/test_machine.h"
#include "short_names.h"
#include "support/machine_fixture.h"
#include "support/temp_dir.h"

using namespace platform;

namespace {

// The short names of the files of the current directory, each with the host name it finds.
std::map<std::string, std::string> Aliases() {
    std::map<std::string, std::string> aliases;
    std::array<uint8_t, 43> area{};
    DosSetTransferArea(area.data());
    for (DosResult found = DosFindFirst("*.*", 0x27); !found.failed; found = DosFindNext()) {
        std::string shortName(reinterpret_cast<const char*>(area.data() + 30));
        bool exists = false;
        std::string host = HostPathOfDos(shortName, exists);
        aliases[shortName] = host.substr(host.find_last_of('/') + 1);
    }
    return aliases;
}

// PLOVER_ALIASES for the time of one test.
class StoreVariable {
  public:
    explicit StoreVariable(const std::string& path) { setenv("PLOVER_ALIASES", path.c_str(), 1); }
    ~StoreVariable() { unsetenv("PLOVER_ALIASES"); }
    StoreVariable(const StoreVariable&) = delete;
    StoreVariable& operator=(const StoreVariable&) = delete;
};

class AliasTest : public testing_support::MachineTest {
  protected:
    void SetUp() override { unsetenv("PLOVER_ALIASES"); }
    void TearDown() override { machine_.reset(); }

    // A new program on the drive: a fresh machine, as the next process of the chain starts.
    void StartProgram() { Start(); }
    void MakeFiles(const std::vector<std::string>& names) {
        for (const std::string& name : names) drive_.MakeFile(name, name);
    }
    // Runs a shell command as another process would, in the drive's root.
    void Elsewhere(const std::string& command) {
        ASSERT_EQ(std::system(("cd '" + drive_.path() + "' && " + command).c_str()), 0) << command;
    }

    testing_support::TempDir store_;  // where the shared record lives, outside the drive
};

// LONGNA~n.ZIP, the alias of kLongNames[n - 1] at the first reading.
std::string AliasNumber(int n) {
    std::string alias = "LONGNA~";
    alias += std::to_string(n);
    alias += ".ZIP";
    return alias;
}

const std::vector<std::string> kLongNames = {"long name 1.zip", "long name 2.zip",
                                             "long name 3.zip", "long name 4.zip"};

}  // namespace

TEST_F(AliasTest, ErasingByAliasInEveryOrderErasesEachOwnFile) {
    // What happens after the first erase and before the next reading of the directory.
    struct Event {
        const char* name;
        std::string command;  // run by another process; "" for nothing
    };
    const std::vector<Event> events = {
        {"nothing", ""},
        {"an addition first in byte order", "touch 'long name 0.zip'"},
        {"a rename", "mv 'long name x.zip' 'long name 00.zip'"},
        {"a removal and an addition", "rm 'long name x.zip' && touch 'a long name.zip'"},
    };
    for (const Event& event : events) {
        std::vector<int> order = {0, 1, 2, 3};
        do {
            std::string shown = event.name;
            for (int i : order) {
                shown += ' ';
                shown += std::to_string(i + 1);
            }
            SCOPED_TRACE(shown);
            machine_.reset();
            for (const std::string& name : kLongNames) unlink(drive_.PathOf(name).c_str());
            for (const char* extra :
                 {"long name x.zip", "long name 0.zip", "long name 00.zip", "a long name.zip"}) {
                unlink(drive_.PathOf(extra).c_str());
            }
            MakeFiles(kLongNames);
            drive_.MakeFile("long name x.zip");
            StartProgram();

            std::map<std::string, std::string> first = Aliases();
            const std::map<std::string, std::string> expected = {
                {"LONGNA~1.ZIP", "long name 1.zip"},
                {"LONGNA~2.ZIP", "long name 2.zip"},
                {"LONGNA~3.ZIP", "long name 3.zip"},
                {"LONGNA~4.ZIP", "long name 4.zip"},
                {"LONGNA~5.ZIP", "long name x.zip"}};
            ASSERT_EQ(first, expected);

            std::set<int> left(order.begin(), order.end());
            for (std::size_t step = 0; step < order.size(); ++step) {
                const int erased = order[step];
                const std::string alias = AliasNumber(erased + 1);
                ASSERT_FALSE(DosDeleteFile(alias.c_str()).failed) << alias;
                left.erase(erased);
                EXPECT_FALSE(drive_.Exists(kLongNames[erased])) << alias;
                for (int other : left) EXPECT_TRUE(drive_.Exists(kLongNames[other])) << alias;
                if (step == 0 && !event.command.empty()) Elsewhere(event.command);

                // A new reading: every name left keeps its alias; new names take others.
                std::map<std::string, std::string> now = Aliases();
                for (int other : left) {
                    EXPECT_EQ(now[AliasNumber(other + 1)], kLongNames[other]);
                }
                std::set<std::string> hosts;
                for (const auto& [shortName, host] : now) {
                    EXPECT_TRUE(hosts.insert(host).second) << host << " found twice";
                }
            }
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

TEST_F(AliasTest, AFreedNumberGoesToANewNameAndTheOthersStay) {
    MakeFiles(kLongNames);
    StartProgram();
    ASSERT_EQ(Aliases().size(), 4u);
    ASSERT_FALSE(DosDeleteFile("LONGNA~2.ZIP").failed);
    Elsewhere("touch 'long name 0.zip'");
    std::map<std::string, std::string> now = Aliases();
    EXPECT_EQ(now["LONGNA~1.ZIP"], "long name 1.zip");
    EXPECT_EQ(now["LONGNA~2.ZIP"], "long name 0.zip");
    EXPECT_EQ(now["LONGNA~3.ZIP"], "long name 3.zip");
    EXPECT_EQ(now["LONGNA~4.ZIP"], "long name 4.zip");
}

TEST_F(AliasTest, TheNextProgramSeesTheAliasesAfterADeletion) {
    const std::string storePath = store_.MakeFile("aliases");
    StoreVariable variable(storePath);
    MakeFiles(kLongNames);
    StartProgram();
    ASSERT_EQ(Aliases().size(), 4u);
    ASSERT_FALSE(DosDeleteFile("LONGNA~1.ZIP").failed);

    // The interpreter the manager starts, then the next manager, each a program of its own.
    for (int program = 0; program < 2; ++program) {
        SCOPED_TRACE(program);
        StartProgram();
        const std::map<std::string, std::string> expected = {{"LONGNA~2.ZIP", "long name 2.zip"},
                                                             {"LONGNA~3.ZIP", "long name 3.zip"},
                                                             {"LONGNA~4.ZIP", "long name 4.zip"}};
        EXPECT_EQ(Aliases(), expected);
    }
    ASSERT_FALSE(DosDeleteFile("LONGNA~3.ZIP").failed);
    EXPECT_FALSE(drive_.Exists("long name 3.zip"));
    EXPECT_TRUE(drive_.Exists("long name 2.zip"));
    EXPECT_TRUE(drive_.Exists("long name 4.zip"));

    // A name one program gives, the next one finds.
    Elsewhere("touch 'long name 9.zip'");
    std::string given;
    for (const auto& [shortName, host] : Aliases()) {
        if (host == "long name 9.zip") given = shortName;
    }
    ASSERT_FALSE(given.empty());
    StartProgram();
    bool exists = false;
    EXPECT_EQ(HostPathOfDos(given, exists), drive_.PathOf("long name 9.zip"));
}

// Many names, each with an alias: the next program finds every one under the alias it was given,
// and after a deletion and new names the others keep theirs there too.
TEST_F(AliasTest, EveryAliasOfALargeDirectoryStaysInTheNextProgram) {
    StoreVariable variable(store_.MakeFile("aliases"));
    std::vector<std::string> names;
    for (int i = 0; i < 1500; ++i) names.push_back("Archive number " + std::to_string(i) + ".zip");
    MakeFiles(names);
    StartProgram();
    std::map<std::string, std::string> first = Aliases();
    ASSERT_EQ(first.size(), names.size());
    ASSERT_FALSE(DosDeleteFile(first.begin()->first.c_str()).failed);
    first.erase(first.begin());
    Elsewhere("touch 'Archive number new.zip' 'Archive number newer.zip'");
    StartProgram();
    std::map<std::string, std::string> next = Aliases();
    EXPECT_EQ(next.size(), names.size() + 1);
    for (const auto& [shortName, host] : first) EXPECT_EQ(next[shortName], host) << shortName;
}

TEST_F(AliasTest, AProcessOfItsOwnSharesTheAliases) {
    StoreVariable variable(store_.MakeFile("aliases"));
    MakeFiles(kLongNames);
    // Two processes one after the other, as the manager and the interpreter it runs: the first
    // erases by an alias, the second erases by another one it was given before.
    for (const char* alias : {"LONGNA~1.ZIP", "LONGNA~3.ZIP"}) {
        SCOPED_TRACE(alias);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            StartProgram();
            Aliases();
            const bool erased = !DosDeleteFile(alias).failed;
            machine_.reset();
            _exit(erased ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_FALSE(drive_.Exists("long name 1.zip"));
    EXPECT_TRUE(drive_.Exists("long name 2.zip"));
    EXPECT_FALSE(drive_.Exists("long name 3.zip"));
    EXPECT_TRUE(drive_.Exists("long name 4.zip"));
    StartProgram();
    const std::map<std::string, std::string> expected = {{"LONGNA~2.ZIP", "long name 2.zip"},
                                                         {"LONGNA~4.ZIP", "long name 4.zip"}};
    EXPECT_EQ(Aliases(), expected);
}

// A directory removed through the drive takes its aliases with it: between two programs its
// lines leave the record, while another directory's aliases stay for the next program.
TEST_F(AliasTest, ARemovedDirectorysLinesLeaveTheRecordAndTheOthersStay) {
    const std::string storePath = store_.MakeFile("aliases");
    StoreVariable variable(storePath);
    MakeFiles(kLongNames);
    for (const std::string& name : kLongNames) drive_.MakeFile("gone/" + name);
    struct stat gone {};
    ASSERT_EQ(stat(drive_.PathOf("gone").c_str(), &gone), 0);
    const std::string goneStart = AliasLineStart(gone.st_dev, gone.st_ino);
    StartProgram();
    ASSERT_FALSE(DosDeleteFile("LONGNA~1.ZIP").failed);  // the rest keep 2 to 4
    ASSERT_FALSE(DosChangeDirectory("GONE").failed);
    for (const auto& [shortName, host] : Aliases()) {
        ASSERT_FALSE(DosDeleteFile(shortName.c_str()).failed) << shortName;
    }
    ASSERT_FALSE(DosChangeDirectory("..").failed);
    auto record = [&storePath] {
        std::ifstream file(storePath);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    ASSERT_NE(record().find(goneStart), std::string::npos);
    ASSERT_FALSE(DosRemoveDirectory("GONE").failed);
    machine_.reset();

    RunFolder run;
    run.folder = store_.path();
    run.aliases = storePath;
    off_t checked = 0;
    CompactAliasRecord(run, checked);
    const std::string compacted = record();
    EXPECT_EQ(compacted.find(goneStart), std::string::npos) << compacted;
    EXPECT_EQ(compacted.find("\nG "), std::string::npos) << compacted;
    EXPECT_EQ(checked, static_cast<off_t>(compacted.size()));
    EXPECT_FALSE(store_.Exists("aliases.new"));
    StartProgram();
    const std::map<std::string, std::string> expected = {{"LONGNA~2.ZIP", "long name 2.zip"},
                                                         {"LONGNA~3.ZIP", "long name 3.zip"},
                                                         {"LONGNA~4.ZIP", "long name 4.zip"}};
    EXPECT_EQ(Aliases(), expected);
    // A record without gone-lines since the last look is left as it is.
    machine_.reset();
    CompactAliasRecord(run, checked);
    EXPECT_EQ(record(), compacted);
}

// A program that reads another's line saying a directory is gone forgets that directory's
// aliases: its names are numbered afresh, as in a directory never seen.
TEST_F(AliasTest, AGoneLineOfAnotherProgramDropsTheDirectorysAliases) {
    const std::string storePath = store_.MakeFile("aliases");
    StoreVariable variable(storePath);
    for (const std::string& name : kLongNames) drive_.MakeFile("sub/" + name);
    StartProgram();
    ASSERT_FALSE(DosChangeDirectory("SUB").failed);
    Aliases();
    ASSERT_FALSE(DosDeleteFile("LONGNA~1.ZIP").failed);
    ASSERT_EQ(Aliases()["LONGNA~2.ZIP"], "long name 2.zip");
    // The next program has taken in the record when another one says the directory is gone.
    StartProgram();
    struct stat sub {};
    ASSERT_EQ(stat(drive_.PathOf("sub").c_str(), &sub), 0);
    std::string line;
    AppendGoneLine(line, sub.st_dev, sub.st_ino);
    std::ofstream(storePath, std::ios::app) << line;
    ASSERT_FALSE(DosChangeDirectory("SUB").failed);
    const std::map<std::string, std::string> fresh = {{"LONGNA~1.ZIP", "long name 2.zip"},
                                                      {"LONGNA~2.ZIP", "long name 3.zip"},
                                                      {"LONGNA~3.ZIP", "long name 4.zip"}};
    EXPECT_EQ(Aliases(), fresh);
    // The next program reads the gone-line before the lines given since.
    StartProgram();
    ASSERT_FALSE(DosChangeDirectory("SUB").failed);
    EXPECT_EQ(Aliases(), fresh);
}

TEST_F(AliasTest, AFreshRunGivesTheSameAliasesToTheSameContents) {
    MakeFiles(kLongNames);
    {
        StoreVariable variable(store_.MakeFile("first"));
        StartProgram();
        Aliases();
        ASSERT_FALSE(DosDeleteFile("LONGNA~1.ZIP").failed);
        ASSERT_FALSE(DosDeleteFile("LONGNA~3.ZIP").failed);
        machine_.reset();
    }
    // The contents are now "long name 2" and "long name 4": a fresh run numbers them in byte
    // order, with a fresh record, and with none.
    const std::map<std::string, std::string> expected = {{"LONGNA~1.ZIP", "long name 2.zip"},
                                                         {"LONGNA~2.ZIP", "long name 4.zip"}};
    for (const char* record : {"second", "third", ""}) {
        SCOPED_TRACE(record);
        std::unique_ptr<StoreVariable> variable;
        if (*record != '\0') variable = std::make_unique<StoreVariable>(store_.MakeFile(record));
        StartProgram();
        EXPECT_EQ(Aliases(), expected);
        machine_.reset();
    }
}

TEST_F(AliasTest, ACaseTwinMadeLaterTakesAnAliasAndLeavesTheNameItCopies) {
    drive_.MakeFile("Foo.Zip", "first");
    drive_.MakeFile("x y.zip", "spaced");
    StartProgram();
    std::map<std::string, std::string> before = Aliases();
    ASSERT_EQ(before["FOO.ZIP"], "Foo.Zip");
    ASSERT_EQ(before["XY~1.ZIP"], "x y.zip");
    // Another program makes host names that are the short names given already.
    Elsewhere("echo second > FOO.ZIP && echo third > 'XY~1.ZIP'");
    std::map<std::string, std::string> after = Aliases();
    EXPECT_EQ(after["FOO.ZIP"], "Foo.Zip");
    EXPECT_EQ(after["XY~1.ZIP"], "x y.zip");
    EXPECT_EQ(after.size(), 4u);
    ASSERT_FALSE(DosDeleteFile("FOO.ZIP").failed);
    EXPECT_FALSE(drive_.Exists("Foo.Zip"));
    EXPECT_EQ(drive_.ReadFile("FOO.ZIP"), "second\n");
    uint16_t handle = 0;
    ASSERT_FALSE(DosOpenFile("XY~1.ZIP", 0, handle).failed);
    std::array<uint8_t, 16> bytes{};
    uint16_t got = 0;
    ASSERT_FALSE(DosReadFile(handle, bytes.data(), 16, got).failed);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes.data()), got), "spaced");
    DosCloseFile(handle);
}

TEST_F(AliasTest, AnUnusableRecordLeavesTheProgramItsOwnAliases) {
    const std::string garbage = store_.MakeFile(
        "garbage", std::string("A 1 2 NOT A RECORD\nA x y Z~1 61 .\n\x01\x02\xff\n") +
                       std::string(5000, 'A') + "\nA 1 2 lower~1 61 .\nA 1 2 X~1 2f61 .\n");
    const std::string pipe = store_.PathOf("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::vector<std::string> stores = {garbage, store_.PathOf("missing"), store_.path(), pipe,
                                             "/dev/null"};
    MakeFiles(kLongNames);
    for (const std::string& path : stores) {
        SCOPED_TRACE(path);
        StoreVariable variable(path);
        StartProgram();
        std::map<std::string, std::string> aliases = Aliases();
        EXPECT_EQ(aliases["LONGNA~1.ZIP"], "long name 1.zip");
        EXPECT_EQ(aliases["LONGNA~4.ZIP"], "long name 4.zip");
        // Within the program the aliases still stay.
        Elsewhere("touch 'long name 0.zip'");
        EXPECT_EQ(Aliases()["LONGNA~1.ZIP"], "long name 1.zip");
        unlink(drive_.PathOf("long name 0.zip").c_str());
    }
}

TEST_F(AliasTest, RecordsOfOtherProgramsAreTakenInAroundBrokenLines) {
    MakeFiles(kLongNames);
    struct stat root {};
    ASSERT_EQ(stat(drive_.path().c_str(), &root), 0);
    const std::string directory =
        std::to_string(root.st_dev) + " " + std::to_string(root.st_ino) + " ";
    auto hex = [](const std::string& text) {
        std::string digits;
        for (unsigned char c : text) {
            digits += "0123456789abcdef"[c >> 4];
            digits += "0123456789abcdef"[c & 15];
        }
        return digits;
    };
    // Another program gave "long name 1" the number 4 and "long name 4" the number 1; a line
    // in between was cut short, and the last one is still being written.
    const std::string storePath = store_.MakeFile(
        "aliases", "A " + directory + "LONGNA~4.ZIP " + hex("long name 1.zip") + " .\nA " +
                       directory + "LONGNA~7.ZIP " + hex("long name 3") + "\nA " + directory +
                       "LONGNA~1.ZIP " + hex("long name 4.zip") + " .\nA " + directory +
                       "LONGNA~9.ZIP " + hex("long name 2.zip"));
    StoreVariable variable(storePath);
    StartProgram();
    std::map<std::string, std::string> aliases = Aliases();
    EXPECT_EQ(aliases["LONGNA~4.ZIP"], "long name 1.zip");
    EXPECT_EQ(aliases["LONGNA~1.ZIP"], "long name 4.zip");
    EXPECT_EQ(aliases["LONGNA~2.ZIP"], "long name 2.zip");
    EXPECT_EQ(aliases["LONGNA~3.ZIP"], "long name 3.zip");
    // What this program gave is in the record, each on a line of its own.
    std::ifstream file(storePath);
    std::string line;
    int records = 0;
    while (std::getline(file, line)) {
        if (line.find(hex("long name 2.zip")) != std::string::npos &&
            line.find("LONGNA~2.ZIP") != std::string::npos) {
            EXPECT_EQ(line.rfind("A ", 0), 0u) << line;
            ++records;
        }
    }
    EXPECT_EQ(records, 1);
}

TEST(ShortNamesAround, GivenNamesStayAndTheRestFillTheGaps) {
    using platform::ShortNamesAround;
    struct Case {
        std::vector<std::string> hostNames;
        std::vector<std::string> given;
        std::vector<std::string> shortNames;
    };
    const std::vector<Case> cases = {
        {{"long name b.zip", "long name a.zip"},
         {"LONGNA~2.ZIP"},
         {"LONGNA~2.ZIP", "LONGNA~1.ZIP"}},
        {{"long name a.zip", "long name b.zip", "long name c.zip"},
         {"", "LONGNA~1.ZIP", ""},
         {"LONGNA~2.ZIP", "LONGNA~1.ZIP", "LONGNA~3.ZIP"}},
        {{"FOO.ZIP", "Foo.Zip"}, {"", "FOO.ZIP"}, {"FOO~1.ZIP", "FOO.ZIP"}},
        {{"foo.zip", "FOO.ZIP"}, {"FOO.ZIP"}, {"FOO.ZIP", "FOO~1.ZIP"}},
        {{"X~1", "x y"}, {"", "X~1"}, {"X~1~1", "X~1"}},
        {{"a.zip", "b.zip"}, {}, {"A.ZIP", "B.ZIP"}},
    };
    for (const Case& row : cases) {
        std::string shown;
        for (const std::string& name : row.hostNames) shown += "[" + name + "]";
        SCOPED_TRACE(shown);
        EXPECT_EQ(ShortNamesAround(row.hostNames, row.given), row.shortNames);
    }
}
