/*
 * Runs the interpreter inside the test process, on a test machine over the temporary drive.
 * RunBatchLines writes BATCH.BAT and passes its name to Run, which starts the machine, scripts the
 * keys and returns the run's code. Console reads that machine afterwards.
 */
#include "interpreter_fixture.h"

#include "interpreter/interpreter.h"

// Each run starts with fresh state, as a new process would; the extractor and the launcher are
// the test's (none by default), never the build's.
void InterpreterTest::ResetLayers() {
    interpreter::Interpreter() = interpreter::InterpreterState{};
    interpreter::Interpreter().extractor =
        extractor_.empty() ? drive_.PathOf("no extractor here") : extractor_;
    interpreter::Interpreter().launcher = drive_.PathOf("no launcher here");
}

int InterpreterTest::Run(const std::vector<std::string>& arguments,
                         const std::vector<platform::ScriptStep>& keys,
                         const std::string& directory) {
    platform::TestMachine::Options options;
    options.directory = directory;
    options.arguments = arguments;
    Start(options);
    // Set after Start: ResetLayers assigns a whole new state, which would wipe arguments stored
    // before it.
    interpreter::Interpreter().arguments = arguments;
    machine_->Script(keys);
    return machine_->Run(interpreter::RunInterpreter);
}

int InterpreterTest::RunBatchLines(const std::vector<std::string>& lines,
                                   const std::vector<platform::ScriptStep>& keys) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    drive_.MakeFile("BATCH.BAT", bytes);
    return Run({"BATCH.BAT"}, keys);
}

std::string InterpreterTest::Console() const {
    // Without a machine, as after a table row drops it, the text is empty.
    return machine_ ? machine_->ConsoleText() : std::string();
}
