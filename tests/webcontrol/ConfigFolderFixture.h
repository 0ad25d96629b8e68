// A private config folder (so a private settings store) for one test.
#pragma once

#include "tests/common/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

class ConfigFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::make_unique<hbtest::TempFolder>();
        ::setenv("XDG_CONFIG_HOME", folder_->Path().c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("XDG_CONFIG_HOME");
        folder_.reset();
    }
    std::string File(const char* name) const { return folder_->File(name); }

    std::unique_ptr<hbtest::TempFolder> folder_;
};
