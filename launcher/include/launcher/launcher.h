// What the user types: runs the manager beside this program, and after an end with exit code 1
// hands over to the command interpreter with SHELL.BAT, whose last line starts Plover again.
#ifndef PLOVER_LAUNCHER_LAUNCHER_H
#define PLOVER_LAUNCHER_LAUNCHER_H

namespace launcher {

int RunLauncher(int argc, char** argv);

}  // namespace launcher

#endif
