// The command interpreter: "/C line" or a batch file, on the line-mode console.
#include "interpreter/interpreter.h"
#include "platform/console.h"

int main(int argc, char** argv) {
    interpreter::TakeArguments(argc, argv);
    return platform::RunOnConsole(argc, argv, &interpreter::RunInterpreter, true);
}
