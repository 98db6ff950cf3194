// The archive manager, one run: exit code 0, 1 or 255.
#include "manager/manager.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
    return platform::RunOnTerminal(argc, argv, &manager::RunManager);
}
