// The start values of the services' state records, put back between runs (services/lifecycle.h).
#include "services/lifecycle.h"

#include "services/internal_state.h"

namespace services {

void ResetServices() {
    ResetScreenState();
    ResetFrameState();
    ResetPickerState();
    ResetEditorState();
}

}  // namespace services
