// Drive C: in a fresh temporary directory and a test machine started in its root, with every
// service's state as at the start of a run.
#ifndef PLOVER_TESTS_SERVICES_SERVICE_FIXTURE_H
#define PLOVER_TESTS_SERVICES_SERVICE_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/test_machine.h"
#include "support/machine_fixture.h"

class ServiceTest : public testing_support::MachineTest {
  protected:
    void SetUp() override { Start(); }
    void TearDown() override { machine_.reset(); }
    void ResetLayers() override;

    void Write(const std::string& relative, const std::string& bytes = "data") {
        drive_.MakeFile(relative, bytes);
    }
    void MakeDirectory(const std::string& relative) { drive_.MakeDirectory(relative); }
    // The cells of the active page, to compare the screen before and after.
    static std::string Screen();
};

#endif
