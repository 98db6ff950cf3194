// The archive manager: one run of the program, from start-up to its exit code.
#ifndef PLOVER_MANAGER_MANAGER_H
#define PLOVER_MANAGER_MANAGER_H

namespace manager {

// Runs the program; it ends through the platform's end of program with exit code 0, 1 or 255.
void RunManager();

}  // namespace manager

#endif
