// What the parts of the emulated PC need of each other. Not for use above the platform.
#ifndef PLOVER_PLATFORM_INTERNAL_H
#define PLOVER_PLATFORM_INTERNAL_H

#include <string>

#include "platform/machine.h"
#include "platform/test_hooks.h"

namespace platform {

// dos.cpp: the DOS state of drive C:, the file handles, the searches and the faults on demand
// (platform/test_hooks.h).
void StartDos(const MachineSettings& settings);
void StopDos();

// machine.cpp: the front end of the running machine, for programs started from DOS.
void SuspendFrontEnd();
void ResumeFrontEnd();
void ShowFrontEnd();  // what the program drew, before long work on the drive
// hand_off.cpp: the program has named the batch to run once it has ended.
void NoteBatchHandedOff();

}  // namespace platform

#endif
