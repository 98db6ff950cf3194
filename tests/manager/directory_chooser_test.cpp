#include "manager/directory_chooser.h"

#include <gtest/gtest.h>

#include "manager_fixture.h"

using namespace platform::keys;

namespace {

std::string Padded(const std::string& name) {
    return name + std::string(12 - name.size(), ' ');
}

}  // namespace

class ChooserTest : public ManagerTest {
  protected:
    // Runs the chooser alone from `directory` with the script; it returns to the test.
    int Choose(const std::string& directory, const std::vector<platform::ScriptStep>& script) {
        Start(directory);
        machine().Script(script);
        return machine().Run(manager::ChooseDirectory);
    }
    // The entries shown in the first column, up to the first blank slot.
    std::vector<std::string> Column() {
        std::vector<std::string> entries;
        for (int row = 6; row <= 21; ++row) {
            std::string entry = machine().TextAt(row, 9, 12);
            if (entry == std::string(12, ' ')) break;
            entries.push_back(entry);
        }
        return entries;
    }
};

TEST_F(ChooserTest, SubdirectoryListStartsWithTheParentInByteOrder) {
    for (const char* name : {"ZED", "2ND", "BETA", "Alpha", ".hidden"})
        MakeDirectory(std::string("A/") + name);
    MakeFile("A/FILE.TXT");
    MakeZips("A", {"ONE.ZIP", "TWO.ZIP"});
    EXPECT_EQ(Choose("A", {}), platform::TestMachine::kScriptRanOut);
    std::vector<std::string> expected = {Padded(".."), Padded("2ND"), Padded("ALPHA"),
                                         Padded("BETA"), Padded("ZED")};
    EXPECT_EQ(Column(), expected);
    EXPECT_EQ(machine().AttrAt(6, 9), 0x1F);
    EXPECT_EQ(machine().TextAt(1, 1, 21), "Number of ZIPs:  2   ");
    EXPECT_EQ(machine().AttrAt(1, 1), 0x71);
    EXPECT_EQ(machine().TextAt(24, 12, 55),
              "<Space=Change Directory>  <Enter=Exit>  <Escape=Cancel>");
    EXPECT_EQ(machine().AttrAt(24, 12), 0x78);
    EXPECT_EQ(machine().TextAt(23, 11, 2), "\\A");
}

TEST_F(ChooserTest, RootHasNoParentEntry) {
    MakeDirectory("USR");
    MakeDirectory("HOME");
    EXPECT_EQ(Choose("", {}), platform::TestMachine::kScriptRanOut);
    std::vector<std::string> expected = {Padded("HOME"), Padded("USR")};
    EXPECT_EQ(Column(), expected);
    EXPECT_EQ(machine().TextAt(1, 1, 21), "Number of ZIPs:  0   ");
}

TEST_F(ChooserTest, SpaceEntersANameAndTheParentAndEnterKeepsTheDirectory) {
    MakeDirectory("A/B/C");
    MakeZips("A/B", {"X.ZIP", "Y.ZIP", "Z.ZIP"});
    // In \A: "..", "B". Down to B, Space; in \A\B: "..", "C"; Space on ".." goes back to \A,
    // Down, Space into B again, Enter.
    EXPECT_EQ(Choose("A", {Down(), Space()}), platform::TestMachine::kScriptRanOut);
    EXPECT_EQ(CurrentDirectory(), "\\A\\B");
    EXPECT_EQ(machine().TextAt(1, 1, 21), "Number of ZIPs:  3   ");
    EXPECT_EQ(machine().AttrAt(6, 9), 0x1F);  // the highlight is back on entry 1

    EXPECT_EQ(Choose("A", {Down(), Space(), Space(), Down(), Space(), Enter()}),
              platform::TestMachine::kReturned);
    EXPECT_EQ(CurrentDirectory(), "\\A\\B");
    EXPECT_EQ(machine().TextAt(24, 2, 78), std::string(78, ' '));
}

TEST_F(ChooserTest, EscapeAfterSeveralStepsGoesBackToTheEntryDirectory) {
    MakeDirectory("A/B/C/D");
    EXPECT_EQ(Choose("A", {Down(), Space(), Down(), Space(), Down(), Space(), Escape()}),
              platform::TestMachine::kReturned);
    EXPECT_EQ(CurrentDirectory(), "\\A");
    // The chooser's key help stays after Escape.
    EXPECT_EQ(machine().TextAt(24, 12, 7), "<Space=");
}

TEST_F(ChooserTest, EnterWithoutSpaceKeepsTheDirectory) {
    MakeDirectory("A/B");
    EXPECT_EQ(Choose("A", {Down(), Enter()}), platform::TestMachine::kReturned);
    EXPECT_EQ(CurrentDirectory(), "\\A");
}

TEST_F(ChooserTest, OtherKeysLeaveListAndDirectoryAsTheyAre) {
    MakeDirectory("A/B");
    MakeDirectory("A/C");
    EXPECT_EQ(Choose("A", {Down(), Char('q'), Tab(), F(1), Home()}),
              platform::TestMachine::kScriptRanOut);
    EXPECT_EQ(CurrentDirectory(), "\\A");
    EXPECT_EQ(machine().AttrAt(6, 9), 0x1F);
    EXPECT_EQ(machine().AttrAt(7, 9), 0x71);
}

TEST_F(ChooserTest, EveryOneOfManySubdirectoriesCanBeReached) {
    for (int i = 0; i < 90; ++i) MakeDirectory("X/D" + std::to_string(10 + i));
    // ".." and 90 names: five Rights reach entry 81, ten Downs the last one, D99.
    std::vector<platform::ScriptStep> script(5, Right());
    script.insert(script.end(), 10, Down());
    script.push_back(Space());
    script.push_back(Enter());
    EXPECT_EQ(Choose("X", script), platform::TestMachine::kReturned);
    EXPECT_EQ(CurrentDirectory(), "\\X\\D99");
}

TEST_F(ChooserTest, EmptyRootLetsEnterAndEscapeLeaveAndEntersNothing) {
    MakeZips("", {"A.ZIP"});
    EXPECT_EQ(Choose("", {Space(), Down(), Space(), Enter()}), platform::TestMachine::kReturned);
    EXPECT_EQ(CurrentDirectory(), "\\");
    for (int row = 6; row <= 21; ++row)
        EXPECT_EQ(machine().TextAt(row, 9, 64), std::string(64, ' '));
    EXPECT_EQ(Choose("", {Space(), Escape()}), platform::TestMachine::kReturned);
    EXPECT_EQ(CurrentDirectory(), "\\");
}

TEST_F(ChooserTest, HiddenDirectoriesAreNotListed) {
    MakeDirectory("A/.config");
    MakeDirectory("A/VISIBLE");
    EXPECT_EQ(Choose("A", {}), platform::TestMachine::kScriptRanOut);
    std::vector<std::string> expected = {Padded(".."), Padded("VISIBLE")};
    EXPECT_EQ(Column(), expected);
}
