// The reset functions of the services' state records, gathered by ResetServices. For the services
// and their tests alone.
#ifndef PLOVER_SERVICES_INTERNAL_STATE_H
#define PLOVER_SERVICES_INTERNAL_STATE_H

namespace services {

void ResetScreenState();  // screen.cpp: screen state and mouse flag
void ResetFrameState();   // dos_frame.cpp: error number, flag, buffers
void ResetPickerState();  // picker.cpp
void ResetEditorState();  // field_editor.cpp

}  // namespace services

#endif
