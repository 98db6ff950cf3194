// The one-line text field editor: a fixed-width text edited in place on one screen row.
#ifndef PLOVER_SERVICES_FIELD_EDITOR_H
#define PLOVER_SERVICES_FIELD_EDITOR_H

#include <cstdint>
#include <string>

namespace services {

// `keyCode` 1 or 2 on entry resumes the previous field (cursor where it ended, or at `column`).
int16_t EditTextField(std::string& text, int16_t& keptLength, int16_t& keyCode, int16_t numericOnly,
                      int16_t upperCase, int16_t doneAttr, int16_t editAttr, int16_t row,
                      int16_t column);

}  // namespace services

#endif
