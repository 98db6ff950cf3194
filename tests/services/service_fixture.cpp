#include "service_fixture.h"

#include "platform/machine.h"
#include "services/lifecycle.h"

void ServiceTest::Start(platform::TestMachine::Options options) {
    machine_.reset();
    services::ResetServices();
    options.drive = drive_.path();
    machine_ = std::make_unique<platform::TestMachine>(options);
}

std::string ServiceTest::Screen() {
    platform::ScreenView view = platform::ViewScreen();
    return std::string(reinterpret_cast<const char*>(view.cells),
                       static_cast<std::size_t>(view.columns * view.rows * 2));
}
