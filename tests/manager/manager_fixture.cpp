#include "tests/manager/manager_fixture.h"

#include <cstdlib>
#include <fstream>

#include "manager/manager.h"
#include "manager/manager_state.h"
#include "services/dos_frame.h"
#include "services/lifecycle.h"

ManagerTest::ManagerTest() {
    std::string pattern = (std::filesystem::temp_directory_path() / "plover-manager-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    if (made == nullptr) std::abort();
    drive_ = made;
}

ManagerTest::~ManagerTest() {
    machine_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(drive_, ignored);
}

void ManagerTest::MakeFile(const std::string& relative, const std::string& content) {
    std::filesystem::create_directories(Host(relative).parent_path());
    std::ofstream(Host(relative), std::ios::binary) << content;
}

void ManagerTest::MakeDirectory(const std::string& relative) {
    std::filesystem::create_directories(Host(relative));
}

void ManagerTest::MakeZips(const std::string& directory, const std::vector<std::string>& names) {
    for (const std::string& name : names)
        MakeFile(directory.empty() ? name : directory + "/" + name, "PK");
}

platform::TestMachine& ManagerTest::Start(const std::string& directory,
                                          std::vector<std::string> arguments, int displayKind) {
    platform::TestMachine::Options options;
    options.drive = drive_.string();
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

std::string ManagerTest::CurrentDirectory() const { return services::CurrentDirectoryOf("C"); }
