// A drive C: in a fresh temporary directory, and runs of the command interpreter on the test
// machine.
#ifndef PLOVER_TESTS_INTERPRETER_INTERPRETER_FIXTURE_H
#define PLOVER_TESTS_INTERPRETER_INTERPRETER_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/test_machine.h"
#include "support/temp_dir.h"

class InterpreterTest : public ::testing::Test {
  protected:
    ~InterpreterTest() override;

    // Runs the interpreter with `arguments` in `directory` of the drive (its root when empty),
    // the keys scripted; gives the exit code or a TestMachine run code.
    int Run(const std::vector<std::string>& arguments,
            const std::vector<platform::ScriptStep>& keys = {}, const std::string& directory = "");
    // Writes `lines` as BATCH.BAT (CR LF after each) in the drive's root and runs it.
    int RunBatchLines(const std::vector<std::string>& lines,
                      const std::vector<platform::ScriptStep>& keys = {});
    // Everything the interpreter wrote through DOS console output.
    std::string Console() const;

    testing_support::TempDir drive_;
    std::unique_ptr<platform::TestMachine> machine_;
    std::string extractor_;  // the extractor the runs use; none when empty
};

#endif
