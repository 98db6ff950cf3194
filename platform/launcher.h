// What the user types: runs the manager beside this program, and after an end with exit code 1
// hands over to the command interpreter with SHELL.BAT, whose last line starts Plover again.
#ifndef PLOVER_PLATFORM_LAUNCHER_H
#define PLOVER_PLATFORM_LAUNCHER_H

namespace platform {

int RunLauncher(int argc, char** argv);

}  // namespace platform

#endif
