// Runs of the command interpreter on the test machine, drive C: in a fresh temporary directory.
#ifndef PLOVER_TESTS_INTERPRETER_INTERPRETER_FIXTURE_H
#define PLOVER_TESTS_INTERPRETER_INTERPRETER_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/test_machine.h"
#include "support/machine_fixture.h"

class InterpreterTest : public testing_support::MachineTest {
  protected:
    void ResetLayers() override;

    // Runs the interpreter with `arguments` in `directory` of the drive (its root when empty),
    // the keys scripted; gives the exit code or a TestMachine run code.
    int Run(const std::vector<std::string>& arguments,
            const std::vector<platform::ScriptStep>& keys = {}, const std::string& directory = "");
    // Writes `lines` as BATCH.BAT (CR LF after each) in the drive's root and runs it.
    int RunBatchLines(const std::vector<std::string>& lines,
                      const std::vector<platform::ScriptStep>& keys = {});
    // Everything the interpreter wrote through DOS console output.
    std::string Console() const;

    std::string extractor_;  // the extractor the runs use; none when empty
};

#endif
