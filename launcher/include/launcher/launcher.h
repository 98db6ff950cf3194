// What the user types: runs the manager beside this program, and after an end with exit code 1
// hands over to the command interpreter with SHELL.BAT, whose last line starts Plover again.
#ifndef PLOVER_LAUNCHER_LAUNCHER_H
#define PLOVER_LAUNCHER_LAUNCHER_H

namespace launcher {

// argv[0] is the name the user typed, which the programs of the chain are given as theirs; the
// other arguments are the manager's.
int RunLauncher(int argc, char** argv);

}  // namespace launcher

#endif
