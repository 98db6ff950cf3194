/*
 * Resets the service layer for each machine start and copies the text page out for comparison.
 */
#include "service_fixture.h"

#include "platform/machine.h"
#include "services/lifecycle.h"

void ServiceTest::ResetLayers() {
    services::ResetServices();
}

std::string ServiceTest::Screen() {
    platform::ScreenView view = platform::ViewScreen();
    // Two bytes a cell, so an 80 by 25 page gives 4000; the explicit length keeps zero bytes.
    return std::string(reinterpret_cast<const char*>(view.cells),
                       static_cast<std::size_t>(view.columns * view.rows * 2));
}
