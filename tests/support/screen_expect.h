// Helpers for tests that read the emulated screen.
#ifndef PLOVER_TESTS_SUPPORT_SCREEN_EXPECT_H
#define PLOVER_TESTS_SUPPORT_SCREEN_EXPECT_H

#include <cstdint>
#include <string>

#include "platform/test_machine.h"

namespace testing_support {

// The cells of a rectangle that do not hold `attribute`, as "row:column" pairs; empty when all do.
std::string CellsNotIn(const platform::TestMachine& machine, int top, int left, int bottom,
                       int right, uint8_t attribute);

// Writes marker cells (character, attribute) over the whole active page.
void FillScreen(uint8_t character, uint8_t attribute);

}  // namespace testing_support

#endif
