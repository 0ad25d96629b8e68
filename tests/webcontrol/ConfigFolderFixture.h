// A private config folder (so a private settings store) for one test, and
// a machine-wide classes file of its own (none until a test writes it at
// MachineClassesFile()), so that the build's registration stays out.
#pragma once

#include "platform/MachineClasses.h"
#include "tests/common/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

class ConfigFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::make_unique<hbtest::TempFolder>();
        ::setenv("XDG_CONFIG_HOME", folder_->Path().c_str(), 1);
        platform::SetMachineClassesFilesForTesting({MachineClassesFile()});
    }
    void TearDown() override {
        platform::SetMachineClassesFilesForTesting({});
        ::unsetenv("XDG_CONFIG_HOME");
        folder_.reset();
    }
    std::string File(const char* name) const { return folder_->File(name); }
    std::string MachineClassesFile() const { return folder_->File("etc/HKEY_CLASSES_ROOT.reg"); }

    std::unique_ptr<hbtest::TempFolder> folder_;
};
