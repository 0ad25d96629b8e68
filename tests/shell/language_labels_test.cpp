/*
 * Checks the label dictionary in three steps: its key table must equal the list below, labels
 * loaded from a temporary language file must come back through GetLabel, and a second load must
 * change nothing. Because an object accepts one load, the case loops create a new CLanguageLabels
 * per file and the fixture supplies one per test. The last test works on the shared instance
 * instead and redirects the data folder through the environment before loading it.
 */
#include "shell/LanguageLabels.h"

#include "tests/common/TempFolder.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The UTF-8 byte order mark. Files here that are meant to load start with it, since a header on
// the first line is not found without it.
constexpr std::string_view kMark = "\xEF\xBB\xBF";

// Every label key of the language file, in table order, exactly as the
// language files spell them (their misspellings included).
const char* const kExpectedKeys[] = {
    "AUDIO_CARDS_LABEL", "RINGTOME_LABEL", "VOID_SITES_LABEL", "SIP_PORT_LABEL", "PLAY_RINGTONE",
    "LOCAL_PORT_LABEL", "VPN_PORT_LABEL", "VPN_CHECK", "CODEC_LABEL", "RTP_LOW_PORT_LABEL",
    "RTP_HIGN_PORT_LABEL", "RECORD_STATUS_LABEL1", "PLAY_RINGTONE_LABEL", "SOTP_PLAY_RINGTONE_LABEL",
    "PLAY_SKEAKER_LABEL", "RECORD_LABEL", "ONLINE_STATUS_LABEL", "LOGINGOFF_STATUS_LABEL",
    "IN_CALL_STATUS_LABEL", "INCOMMING_CALL_STATUS_LABEL", "LOGIN_STATUS_LABEL", "CONECT_STATUS_LABEL",
    "RING_STATUS_LABEL", "MENU1_1", "MENU1_2", "MENU1_3", "MENU1_4", "MENU1_5", "MENU1_6", "MENU1_7",
    "MENU1_8", "MENU1_9", "MENU1_10", "MENU2_1", "MENU2_2", "MENU2_3", "MENU2_4", "MENU2_5", "MENU2_6",
    "MENU2_7", "MENU2_8", "MENU2_9", "MENU2_10", "MENU3_1", "MENU3_2", "MENU3_3", "MENU3_4", "MENU3_5",
    "MENU3_6", "MENU3_7", "MENU3_8", "MENU3_9", "MENU3_10", "BUTTON_1", "BUTTON_2", "BUTTON_3",
    "BUTTON_4", "BUTTON_5", "BUTTON_6", "BUTTON_7", "BUTTON_8", "BUTTON_9", "BUTTON_*", "BUTTON_0",
    "BUTTON_#", "BUTTON_MIN", "BUTTON_CLOSE", "BUTTON_MIC_MUTE", "BUTTON_SPEAKER_MUTE", "BUTTON_TOOLS",
    "BUTTON_LOGIN", "BUTTON_PHONESLIST", "BUTTON_CALL", "BUTTON_CLEAR", "BUTTON_HANGUP", "BUTTON_LINK1",
    "BUTTON_LINK2", "BUTTON_LINK3", "BUTTON_LINK4", "BUTTON_LINK5", "BUTTON_LINK6", "BUTTON_LINK7",
    "BUTTON_LINK8", "BUTTON_LINK9", "BUTTON_LINK10", "BUTTON_MENU1", "BUTTON_MENU2", "BUTTON_MENU3",
    "BUTTON_CALL_TEST", "BUTTON_ABOUT", "LOGIN_BUTTON_OK", "LOGIN_BUTTON_CANCEL", "LOGIN_BUTTON_CLOSE",
    "SETTINGS_BUTTON_OK", "SETTINGS_BUTTON_CANCEL", "SETTINGS_BUTTON_CLOSE", "SETTING_AUDIO_TAB",
    "SETTING_BANDWIDTH_TAB", "SETTING_PROXY_TAB", "SETTING_RINGTONE_TAB", "INBOUND_BUTTON_OK",
    "INBOUND_BUTTON_CANCEL", "INBOUND_BUTTON_CLOSE", "APP_NAME", "IDSLOGIN_ERROR", "IDS_USER_NAME_EMPTY",
    "IDS_PIN_EMPTY", "IDS_NOTIFICATION_486", "IDS_NOTIFICATION_401", "IDS_NOTIFICATION_484",
    "IDS_NOTIFICATION_402", "IDS_NOTIFICATION_GENERAL", "IDS_NOTIFICATION_MAIL",
    "IDS_NOTIFICATION_WINSOCK_DLL", "IDS_NOTIFICATION_WAVE_OUT_DEVICE", "IDS_NOTIFICAITON_GIPS_WAVE_OUT",
    "IDS_NOTIFICAITON_GIPS_WAVE_IN", "IDS_FAILED_INIT_VOICE_LIB_ERR", "IDS_NO_SOUND_CARD_ERR",
    "IDS_SOCK_WSANOTINITIALISED_ERR", "IDS_SOCK_WSAENETDOWN_ERR", "IDS_SOCK_WSAEADDRINUSE_ERR",
    "IDS_SOCK_WSAEADDRNOTAVAIL_ERR", "IDS_SOCK_WSAEFAULT_ERR", "IDS_SOCK_WSAEINPROGRESS_ERR",
    "IDS_SOCK_WSAEINVAL_ERR", "IDS_SOCK_WSAENOBUFS_ERR", "IDS_SKIN_ERROR_1", "IDS_SKIN_ERROR_2",
    "ABOUT_TITLE", "ABOUT_LINE1", "ABOUT_LINE2", "TRAY_MENU_OPEN", "TRAY_MENU_ABOUT", "TRAY_MENU_CLOSE",
    "IDS_NOTIFICATION_ALERADY_RUNNING", "IDS_SIP_PROXY_PORT_ZERO", "IDS_LOCAL_PORT_ZERO", "IDS_LOCAL_PORT_VPN",
    "IDS_RTP_PORT_LOW_ZERO", "IDS_RTP_PORT_HIGH_ZERO", "IDS_RTP_PORT_RANGE", "IDS_PORTS_RANGE",
    "RECORD_STATUS_LABEL2", "RECORD_STATUS_LABEL3", "SP_TEST_STATUS_LABEL1", "SP_TEST_STATUS_LABEL2",
    "UNKNOWN_NUMBER_LABEL", "UNKNOWN_DISPLAYNAME_LABEL", "UNKNOWN_CALLERID_LABEL", "USERID_LABEL",
    "PIN_LABEL", "REMINDME_LABEL", "CALL_MESSAGE_LABEL", "NAME_LABEL", "ANI_LABEL", "ANSWER_MESSAGE_LABEL",
    "AUTO_UPGRADE_TEXT", "AUTO_UPGRADE_WHATS_NEW", "AUTO_UPGRADE_BUTTON_YES", "AUTO_UPGRADE_NO",
    "AUTO_UPGRADE_TITEL_WINDOW", "AUTO_UPGRADE_TEXT_WINDOW_MESS", "AUTO_UPGRADE__TITLE_TEXT",
    "AUTO_UPGRADE_CANCEL_BUTTON", "RATE_STRING_BEFORE", "RATE_STRING_AFTER", "CALL_LOG_FIELD1",
    "CALL_LOG_FIELD2", "CALL_LOG_FIELD3", "CALL_LOG_FIELD4", "CALL_LOG_FIELD5", "CALL_LOG_FIELD6",
    "CALL_LOG_FIELD7", "CALL_LOG_BUTTON_EXIT", "CALL_LOG_DELETE_ALL_BUTTON_EXIT",
    "CALL_LOG_DELETE_ONE_BUTTON_EXIT", "CALL_LOG_SMALL_BUTTON_EXIT", "TIMER_CALCUKTE_MESS", "CALL_LOG_FIELD8",
    "IDS_VPN_PORT_ZERO", "IDS_WEB_PAGES_AS_ROOT", "IDS_WEB_PAGE_NOT_SHOWN",
};

class LanguageFile : public ::testing::Test {
protected:
    // Loads a fresh dictionary from a language file holding content.
    CLanguageLabels& Load(std::string_view content) {
        std::string path = dir_.File("language.leg");
        hbtest::WriteBytes(path, content);
        // The result is dropped here, so a refused load shows up only in the labels; tests that
        // need the result call LoadFrom directly.
        labels_.LoadFrom(QString::fromStdString(path));
        return labels_;
    }
    hbtest::TempFolder dir_;
    CLanguageLabels labels_;
};

TEST(LanguageKeys, TableHoldsEveryKeyInOrderWithItsSpelling) {
    std::span<const QStringView> keys = CLanguageLabels::LabelKeys();
    // Must be an ASSERT: the loop below indexes kExpectedKeys by the size of keys, and a longer
    // table would read past the end of the list.
    ASSERT_EQ(keys.size(), std::size(kExpectedKeys));
    // The 181 keys of the language files, then the program's own two.
    EXPECT_EQ(keys.size(), 183u);
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(keys[i].toString(), QString::fromLatin1(kExpectedKeys[i])) << "row " << i;
}

TEST_F(LanguageFile, EveryKeyOfTheTableIsLoaded) {
    // The value is derived from the key, such as "v_APP_NAME" for APP_NAME, so a label stored
    // under the wrong key fails as clearly as a missing one.
    std::string content = std::string(kMark) + "[PARAMETERS]\r\n";
    for (const char* key : kExpectedKeys)
        content += std::string(key) + "=v_" + key + "\r\n";
    Load(content);
    for (const char* key : kExpectedKeys)
        EXPECT_EQ(labels_.GetLabel(key), QStringLiteral("v_") + QString::fromLatin1(key)) << key;
}

struct LabelCase {
    const char* name;
    // Placed behind the mark, an ignored line and the header, so a case states just the lines
    // under test.
    std::string body; // lines after the header
    const char* key;
    const char* label;
};

TEST_F(LanguageFile, LineRules) {
    // An empty expected label stands for "nothing stored" as well as for "stored without text", as
    // in "APP_NAME="; GetLabel gives the same result for both. The literal "\xC3\x9C" "ber" is
    // split because a hex escape takes in as many hex digits as follow, and "b" and "e" are hex
    // digits.
    const LabelCase cases[] = {
        {"plain", "APP_NAME=Dialer\r\n", "APP_NAME", "Dialer"},
        {"keys are case-sensitive", "app_name=Dialer\r\n", "APP_NAME", ""},
        {"key outside the table is not stored", "EXTRA_KEY=x\r\n", "EXTRA_KEY", ""},
        {"lower-case key is not stored either", "app_name=Dialer\r\n", "app_name", ""},
        {"value ends at '='", "BUTTON_LINK1=http://x/?a=b\r\n", "BUTTON_LINK1", "http://x/?a"},
        {"comment skipped", "#APP_NAME=x\r\n", "APP_NAME", ""},
        {"second header ends the section", "[OTHER]\r\nAPP_NAME=x\r\n", "APP_NAME", ""},
        {"later line wins", "APP_NAME=a\r\nAPP_NAME=b\r\n", "APP_NAME", "b"},
        {"key with two rows", "MENU2_3=Third\r\n", "MENU2_3", "Third"},
        {"key with two rows, far apart", "IN_CALL_STATUS_LABEL=In call\n", "IN_CALL_STATUS_LABEL", "In call"},
        {"special characters in keys", "BUTTON_*=Star\nBUTTON_#=Hash\n", "BUTTON_#", "Hash"},
        {"misspelled key", "AUTO_UPGRADE__TITLE_TEXT=Up\n", "AUTO_UPGRADE__TITLE_TEXT", "Up"},
        {"non-ASCII text", "ABOUT_TITLE=\xC3\x9C" "ber\n", "ABOUT_TITLE", "\xC3\x9C" "ber"},
        {"blank before '=' is part of the key", "APP_NAME =x\n", "APP_NAME", ""},
        {"no value", "APP_NAME=\n", "APP_NAME", ""},
        {"last line without newline", "APP_NAME=end", "APP_NAME", "end"},
    };
    for (const LabelCase& c : cases) {
        // A new object per case is required: a reused one would refuse the second file and keep
        // answering with the labels of the first.
        CLanguageLabels labels;
        std::string path = dir_.File("language.leg");
        // The IGNORED line puts the header on the second line, so these cases also cover the
        // search for it past other text.
        hbtest::WriteBytes(path, std::string(kMark) + "IGNORED=1\n[PARAMETERS]\r\n" + c.body);
        ASSERT_TRUE(labels.LoadFrom(QString::fromStdString(path)));
        EXPECT_EQ(labels.GetLabel(c.key), QString::fromUtf8(c.label)) << c.name;
    }
}

TEST_F(LanguageFile, LongValueIsCutAt399Characters) {
    std::string value(450, 'x');
    // Index 398 is the 399th character, the last one kept. Finding "L" at the end proves that the
    // cut keeps the start of the value and loses nothing before the limit; the 51 characters after
    // it are dropped.
    value[398] = 'L';
    Load(std::string(kMark) + "[PARAMETERS]\nABOUT_LINE1=" + value + "\n");
    QString label = labels_.GetLabel(u"ABOUT_LINE1");
    EXPECT_EQ(label.size(), 399);
    EXPECT_EQ(label.back(), QChar(u'L'));
}

struct BadFileCase {
    const char* name;
    std::string content;
};

TEST_F(LanguageFile, UnusableFilesGiveEmptyLabels) {
    using namespace std::string_literals;
    // The garbage case needs the s suffix, as its first byte is NUL and a plain literal would give
    // an empty file, repeating the case above it.
    const BadFileCase cases[] = {
        {"no mark, header on the first line", "[PARAMETERS]\nAPP_NAME=x\n"},
        {"no header", std::string(kMark) + "APP_NAME=x\n"},
        {"empty", ""},
        {"binary garbage", "\x00\xFF\xFE\x01[PARAMETERS\x00]=\n\x80\x81"s},
        {"header only, unterminated", std::string(kMark) + "[PARAMETERS]"},
    };
    for (const BadFileCase& c : cases) {
        CLanguageLabels labels;
        std::string path = dir_.File("language.leg");
        hbtest::WriteBytes(path, c.content);
        // True means that this call used up the one load, not that labels were found: a file
        // without a usable header still returns true and leaves the dictionary empty.
        ASSERT_TRUE(labels.LoadFrom(QString::fromStdString(path))) << c.name;
        // The whole key list is checked, so a stray store under another key is noticed too. A null
        // QString equals an empty one, so either passes.
        for (const char* key : kExpectedKeys)
            EXPECT_EQ(labels.GetLabel(key), QString()) << c.name << " " << key;
    }
    CLanguageLabels missing;
    // A missing file is treated like an empty one: the load reports true and the labels stay
    // empty.
    EXPECT_TRUE(missing.LoadFrom(QString::fromStdString(dir_.File("missing.leg"))));
    EXPECT_EQ(missing.GetLabel("APP_NAME"), QString());
}

TEST_F(LanguageFile, LoadedOnceAndNeverChanged) {
    // Asking before the load is allowed and gives empty text; the load that follows still works,
    // so the lookup does not use it up.
    EXPECT_EQ(labels_.GetLabel("APP_NAME"), QString()); // empty before loading
    Load(std::string(kMark) + "[PARAMETERS]\nAPP_NAME=first\n");
    EXPECT_EQ(labels_.GetLabel("APP_NAME"), QStringLiteral("first"));
    // A different path and a different value make the refusal visible: a reload would return
    // "second", and clearing the labels would return empty text.
    std::string path = dir_.File("second.leg");
    hbtest::WriteBytes(path, std::string(kMark) + "[PARAMETERS]\nAPP_NAME=second\n");
    EXPECT_FALSE(labels_.LoadFrom(QString::fromStdString(path)));
    EXPECT_EQ(labels_.GetLabel("APP_NAME"), QStringLiteral("first"));
}

// The shared instance lives as long as the process and keeps its first load, so this test depends
// on nothing having loaded it earlier. The other tests here use their own objects or the static
// key table, and leave it untouched.
TEST(LanguageLabelsInstance, LoadLanguageFileReadsTheProgramFoldersSkin) {
    hbtest::TempFolder dir;
    ::setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
    // The folders and the file must be in place before LoadLanguageFile, because a first load that
    // finds no file could not be repeated.
    std::filesystem::create_directories(dir.Path() / "Halvix_Brio" / "skins");
    hbtest::WriteBytes((dir.Path() / "Halvix_Brio/skins/language.leg").string(),
                       std::string(kMark) + "[PARAMETERS]\nAPP_NAME=Dialer\n");
    // Takes no path, so XDG_DATA_HOME has to point at the temporary folder by now and may be
    // cleared only after the call.
    CLanguageLabels::LoadLanguageFile();
    CLanguageLabels::LoadLanguageFile(); // a second call changes nothing
    ::unsetenv("XDG_DATA_HOME");
    // Equal addresses show that both calls reach one object, so the labels loaded above are those
    // that later callers see.
    EXPECT_EQ(&CLanguageLabels::GetInstance(), &CLanguageLabels::GetInstance());
    EXPECT_EQ(CLanguageLabels::GetInstance().GetLabel("APP_NAME"), QStringLiteral("Dialer"));
}

} // namespace
