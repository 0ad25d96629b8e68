#include "engine/voice/ScramblerSettings.h"

#include "platform/SettingsStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace engine {
namespace {

constexpr char kKey[] = "Software\\DEZO\\DEZO";

class ScramblerSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/hb-scrambler-settings-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        folder_ = tmpl;
        setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    void Set(const char* name, const platform::SettingValue& value) {
        ASSERT_TRUE(platform::SettingsStore::Instance().SetValue(platform::Hive::CurrentUser, kKey,
                                                                 name, value));
    }

    std::string folder_;
};

TEST_F(ScramblerSettingsTest, DefaultsWithoutSettings) {
    const ScramblerSettings s = ReadScramblerSettings();
    EXPECT_EQ(s.rtpKey, kDefaultRtpKeyText);
    EXPECT_EQ(s.rtcpKey, kDefaultRtcpKeyText);
    EXPECT_EQ(s.addends, kDefaultScrambleAddends);
}

TEST_F(ScramblerSettingsTest, InstallationValuesReplaceTheDefaults) {
    Set("MediaRtpKey", platform::SettingValue::String(u"0123456789ABCDEF"));
    const std::string binary = "binary-key-16byt";
    Set("MediaRtcpKey", platform::SettingValue::Binary({binary.begin(), binary.end()}));
    Set("MediaAddend0", platform::SettingValue::Dword(1));
    Set("MediaAddend3", platform::SettingValue::Dword(0xCCCCCCCD));
    const ScramblerSettings s = ReadScramblerSettings();
    EXPECT_EQ(s.rtpKey, "0123456789ABCDEF");
    EXPECT_EQ(s.rtcpKey, binary);
    EXPECT_EQ(s.addends[0], 1u);
    EXPECT_EQ(s.addends[1], kDefaultScrambleAddends[1]);
    EXPECT_EQ(s.addends[3], 0xCCCCCCCDu);
}

TEST_F(ScramblerSettingsTest, UnusableValuesKeepTheirDefaults) {
    Set("MediaRtpKey", platform::SettingValue::String(u"0123456789ABCDE")); // 15 characters
    Set("MediaRtcpKey",
        platform::SettingValue::String(u"0123456789ABCDE\u00e9")); // not single-byte
    Set("MediaAddend1", platform::SettingValue::String(u"12"));
    const ScramblerSettings s = ReadScramblerSettings();
    EXPECT_EQ(s.rtpKey, kDefaultRtpKeyText);
    EXPECT_EQ(s.rtcpKey, kDefaultRtcpKeyText);
    EXPECT_EQ(s.addends, kDefaultScrambleAddends);
}

} // namespace
} // namespace engine
