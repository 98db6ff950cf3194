// The scrolling list picker: equal-length entries shown column by column in a rectangle, a
// highlight moved with the arrow keys, every other key ending the call.
#ifndef PLOVER_SERVICES_PICKER_H
#define PLOVER_SERVICES_PICKER_H

#include <cstdint>
#include <string>

namespace services {

// `items` points at the entry of position 1; positions 2, 3, ... follow it. `keyCode` 3 on
// entry resumes the previous call's list, geometry, page and highlight.
int16_t PickFromList(const std::string* items, int16_t startIndex, int16_t& countChoice,
                     int16_t& keyCode, int16_t normalAttr, int16_t highlightAttr, int16_t rows,
                     int16_t columns, int16_t gap, int16_t topRow, int16_t leftColumn);

}  // namespace services

#endif
