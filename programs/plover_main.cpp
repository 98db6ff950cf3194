// What the user types: runs the manager, and the SHELL.BAT it leaves behind.
#include "platform/launcher.h"

int main(int argc, char** argv) { return platform::RunLauncher(argc, argv); }
