#include "manager_fixture.h"

#include "manager/manager.h"
#include "manager/manager_state.h"
#include "services/dos_frame.h"
#include "services/lifecycle.h"

void ManagerTest::MakeZips(const std::string& directory, const std::vector<std::string>& names) {
    for (const std::string& name : names)
        MakeFile(directory.empty() ? name : directory + "/" + name, "PK");
}

platform::TestMachine& ManagerTest::Start(const std::string& directory,
                                          std::vector<std::string> arguments, int displayKind) {
    platform::TestMachine::Options options;
    options.directory = Host(directory).string();
    options.arguments = std::move(arguments);
    options.displayKind = displayKind;
    return MachineTest::Start(options);
}

// Each run of the program starts with fresh state, as a new process would.
void ManagerTest::ResetLayers() {
    services::ResetServices();
    manager::Manager() = manager::ManagerState{};
}

int ManagerTest::RunManager(const std::vector<platform::ScriptStep>& script) {
    if (!machine_) Start();
    machine_->Script(script);
    return machine_->Run(manager::RunManager);
}

std::string ManagerTest::CurrentDirectory() const {
    return services::CurrentDirectoryOf("C");
}
