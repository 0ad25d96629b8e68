// A fixture for tests of the registry key: a private config folder for the
// settings store, the program's key opened in it, and direct access to the
// stored values so tests can set them up and check them without the wrapper.
#pragma once

#include "shell/Registry.h"

#include "platform/SettingsStore.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

class RegistryFixture : public ::testing::Test {
  protected:
    static constexpr char kKey[] = "Software\\DEZO\\DEZO";

    void SetUp() override {
        char pattern[] = "/tmp/hb-registry-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
        key_ = CRegistry::Open(QString::fromLatin1(kKey));
        ASSERT_NE(key_, nullptr);
    }
    void TearDown() override {
        key_.reset();
        ::unsetenv("XDG_CONFIG_HOME");
        std::string command = "rm -rf '" + root_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void Store(const char* name, const platform::SettingValue& value) {
        ASSERT_TRUE(platform::SettingsStore::Instance().SetValue(platform::Hive::CurrentUser, kKey,
                                                                 name, value));
    }
    static std::optional<platform::SettingValue> Stored(const char* name) {
        return platform::SettingsStore::Instance().GetValue(platform::Hive::CurrentUser, kKey,
                                                            name);
    }

    std::string root_;
    std::unique_ptr<CRegistry> key_;
};
