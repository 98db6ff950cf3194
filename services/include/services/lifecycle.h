// Every component of the services keeps one static state record for the whole run. A run of the
// program is a fresh process; tests that run the program several times in one process put the
// records back to their start values between runs.
#ifndef PLOVER_SERVICES_LIFECYCLE_H
#define PLOVER_SERVICES_LIFECYCLE_H

namespace services {

void ResetServices();

}  // namespace services

#endif
