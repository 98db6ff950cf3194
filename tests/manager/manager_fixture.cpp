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
    options.drive = drive_.path();
    options.directory = Host(directory).string();
    options.arguments = std::move(arguments);
    options.displayKind = displayKind;
    machine_.reset();
    // Each run of the program starts with fresh state, as a new process would.
    services::ResetServices();
    manager::Manager() = manager::ManagerState{};
    machine_ = std::make_unique<platform::TestMachine>(options);
    return *machine_;
}

int ManagerTest::RunManager(const std::vector<platform::ScriptStep>& script) {
    if (!machine_) Start();
    machine_->Script(script);
    return machine_->Run(manager::RunManager);
}

std::string ManagerTest::CurrentDirectory() const {
    return services::CurrentDirectoryOf("C");
}
