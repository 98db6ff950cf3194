// A drive C: in a fresh temporary directory, and runs of the manager on the test machine.
#ifndef PLOVER_TESTS_MANAGER_MANAGER_FIXTURE_H
#define PLOVER_TESTS_MANAGER_MANAGER_FIXTURE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/test_machine.h"
#include "support/machine_fixture.h"

// Tab from the list, then the keys that choose item `item` of the " ZIP " menu with Enter, each a
// menu pass apart, so that none is typed ahead of the command.
std::vector<platform::ScriptStep> MenuCommand(int item);
// `steps`, then `more`.
std::vector<platform::ScriptStep> Then(std::vector<platform::ScriptStep> steps,
                                       const std::vector<platform::ScriptStep>& more);

class ManagerTest : public testing_support::MachineTest {
  protected:
    void ResetLayers() override;

    // Host path of a file or directory of drive C:, relative to its root.
    std::filesystem::path Host(const std::string& relative) const {
        return drive_.PathOf(relative);
    }
    void MakeFile(const std::string& relative, const std::string& content = "") {
        drive_.MakeFile(relative, content);
    }
    void MakeDirectory(const std::string& relative) { drive_.MakeDirectory(relative); }
    void MakeZips(const std::string& directory, const std::vector<std::string>& names);

    // Starts the machine in `directory` (relative to the drive root) with the arguments.
    platform::TestMachine& Start(const std::string& directory = "",
                                 std::vector<std::string> arguments = {}, int displayKind = 7);
    // Runs the manager with the script; gives the exit code or a TestMachine run code.
    int RunManager(const std::vector<platform::ScriptStep>& script);

    // What is wrong with the main screen's frames and title line, as "row:column" cells; empty
    // when they are as start-up drew them (the directory indicator on row 23 is not looked at).
    std::string FrameFaults() const;
    // The menu bar of the archive manager, as DrawMenuBar writes row 1.
    static std::string MenuBar();
    // The DOS current directory as the program sees it.
    std::string CurrentDirectory() const;
};

#endif
