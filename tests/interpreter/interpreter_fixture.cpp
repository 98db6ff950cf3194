#include "interpreter_fixture.h"

#include "interpreter/interpreter.h"

InterpreterTest::~InterpreterTest() {
    machine_.reset();
}

int InterpreterTest::Run(const std::vector<std::string>& arguments,
                         const std::vector<platform::ScriptStep>& keys,
                         const std::string& directory) {
    machine_.reset();
    platform::TestMachine::Options options;
    options.drive = drive_.path();
    options.directory = directory.empty() ? drive_.path() : drive_.PathOf(directory);
    options.arguments = arguments;
    // Each run starts with fresh state, as a new process would.
    interpreter::Interpreter() = interpreter::InterpreterState{};
    interpreter::Interpreter().arguments = arguments;
    interpreter::Interpreter().extractor =
        extractor_.empty() ? drive_.PathOf("no extractor here") : extractor_;
    interpreter::Interpreter().launcher = drive_.PathOf("no launcher here");
    machine_ = std::make_unique<platform::TestMachine>(options);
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
    return machine_ ? machine_->ConsoleText() : std::string();
}
