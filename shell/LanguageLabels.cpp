/*
 * Fills a key-to-text dictionary once from the language file and answers lookups without a lock. A
 * fixed array of keys drives the load: each key gets a text slot and a table row pointing at it,
 * the section reader fills the slots, and the pairs are then copied into a map. The finished map
 * is published through an atomic pointer, so a reader sees either no dictionary or the complete
 * one. Loading has to come before any lookup that needs a real text.
 */
#include "shell/LanguageLabels.h"

#include "platform/Folders.h"
#include "platform/gui/TextConversion.h"
#include "shell/AppFolders.h"
#include "shell/IniSection.h"

#include <iterator>
#include <vector>

namespace {

// The label keys of the language file, in table order, spelled exactly as
// the language files spell them.
constexpr QStringView kLabelKeys[] = {
    u"AUDIO_CARDS_LABEL", u"RINGTOME_LABEL", u"VOID_SITES_LABEL", u"SIP_PORT_LABEL", u"PLAY_RINGTONE",
    u"LOCAL_PORT_LABEL", u"VPN_PORT_LABEL", u"VPN_CHECK", u"CODEC_LABEL", u"RTP_LOW_PORT_LABEL",
    u"RTP_HIGN_PORT_LABEL", u"RECORD_STATUS_LABEL1", u"PLAY_RINGTONE_LABEL", u"SOTP_PLAY_RINGTONE_LABEL",
    u"PLAY_SKEAKER_LABEL", u"RECORD_LABEL", u"ONLINE_STATUS_LABEL", u"LOGINGOFF_STATUS_LABEL",
    u"IN_CALL_STATUS_LABEL", u"INCOMMING_CALL_STATUS_LABEL", u"LOGIN_STATUS_LABEL", u"CONECT_STATUS_LABEL",
    u"RING_STATUS_LABEL", u"MENU1_1", u"MENU1_2", u"MENU1_3", u"MENU1_4", u"MENU1_5", u"MENU1_6", u"MENU1_7",
    u"MENU1_8", u"MENU1_9", u"MENU1_10", u"MENU2_1", u"MENU2_2", u"MENU2_3", u"MENU2_4", u"MENU2_5", u"MENU2_6",
    u"MENU2_7", u"MENU2_8", u"MENU2_9", u"MENU2_10", u"MENU3_1", u"MENU3_2", u"MENU3_3", u"MENU3_4", u"MENU3_5",
    u"MENU3_6", u"MENU3_7", u"MENU3_8", u"MENU3_9", u"MENU3_10", u"BUTTON_1", u"BUTTON_2", u"BUTTON_3",
    u"BUTTON_4", u"BUTTON_5", u"BUTTON_6", u"BUTTON_7", u"BUTTON_8", u"BUTTON_9", u"BUTTON_*", u"BUTTON_0",
    u"BUTTON_#", u"BUTTON_MIN", u"BUTTON_CLOSE", u"BUTTON_MIC_MUTE", u"BUTTON_SPEAKER_MUTE", u"BUTTON_TOOLS",
    u"BUTTON_LOGIN", u"BUTTON_PHONESLIST", u"BUTTON_CALL", u"BUTTON_CLEAR", u"BUTTON_HANGUP", u"BUTTON_LINK1",
    u"BUTTON_LINK2", u"BUTTON_LINK3", u"BUTTON_LINK4", u"BUTTON_LINK5", u"BUTTON_LINK6", u"BUTTON_LINK7",
    u"BUTTON_LINK8", u"BUTTON_LINK9", u"BUTTON_LINK10", u"BUTTON_MENU1", u"BUTTON_MENU2", u"BUTTON_MENU3",
    u"BUTTON_CALL_TEST", u"BUTTON_ABOUT", u"LOGIN_BUTTON_OK", u"LOGIN_BUTTON_CANCEL", u"LOGIN_BUTTON_CLOSE",
    u"SETTINGS_BUTTON_OK", u"SETTINGS_BUTTON_CANCEL", u"SETTINGS_BUTTON_CLOSE", u"SETTING_AUDIO_TAB",
    u"SETTING_BANDWIDTH_TAB", u"SETTING_PROXY_TAB", u"SETTING_RINGTONE_TAB", u"INBOUND_BUTTON_OK",
    u"INBOUND_BUTTON_CANCEL", u"INBOUND_BUTTON_CLOSE", u"APP_NAME", u"IDSLOGIN_ERROR", u"IDS_USER_NAME_EMPTY",
    u"IDS_PIN_EMPTY", u"IDS_NOTIFICATION_486", u"IDS_NOTIFICATION_401", u"IDS_NOTIFICATION_484",
    u"IDS_NOTIFICATION_402", u"IDS_NOTIFICATION_GENERAL", u"IDS_NOTIFICATION_MAIL",
    u"IDS_NOTIFICATION_WINSOCK_DLL", u"IDS_NOTIFICATION_WAVE_OUT_DEVICE", u"IDS_NOTIFICAITON_GIPS_WAVE_OUT",
    u"IDS_NOTIFICAITON_GIPS_WAVE_IN", u"IDS_FAILED_INIT_VOICE_LIB_ERR", u"IDS_NO_SOUND_CARD_ERR",
    u"IDS_SOCK_WSANOTINITIALISED_ERR", u"IDS_SOCK_WSAENETDOWN_ERR", u"IDS_SOCK_WSAEADDRINUSE_ERR",
    u"IDS_SOCK_WSAEADDRNOTAVAIL_ERR", u"IDS_SOCK_WSAEFAULT_ERR", u"IDS_SOCK_WSAEINPROGRESS_ERR",
    u"IDS_SOCK_WSAEINVAL_ERR", u"IDS_SOCK_WSAENOBUFS_ERR", u"IDS_SKIN_ERROR_1", u"IDS_SKIN_ERROR_2",
    u"ABOUT_TITLE", u"ABOUT_LINE1", u"ABOUT_LINE2", u"TRAY_MENU_OPEN", u"TRAY_MENU_ABOUT", u"TRAY_MENU_CLOSE",
    u"IDS_NOTIFICATION_ALERADY_RUNNING", u"IDS_SIP_PROXY_PORT_ZERO", u"IDS_LOCAL_PORT_ZERO", u"IDS_LOCAL_PORT_VPN",
    u"IDS_RTP_PORT_LOW_ZERO", u"IDS_RTP_PORT_HIGH_ZERO", u"IDS_RTP_PORT_RANGE", u"IDS_PORTS_RANGE",
    u"RECORD_STATUS_LABEL2", u"RECORD_STATUS_LABEL3", u"SP_TEST_STATUS_LABEL1", u"SP_TEST_STATUS_LABEL2",
    u"UNKNOWN_NUMBER_LABEL", u"UNKNOWN_DISPLAYNAME_LABEL", u"UNKNOWN_CALLERID_LABEL", u"USERID_LABEL",
    u"PIN_LABEL", u"REMINDME_LABEL", u"CALL_MESSAGE_LABEL", u"NAME_LABEL", u"ANI_LABEL", u"ANSWER_MESSAGE_LABEL",
    u"AUTO_UPGRADE_TEXT", u"AUTO_UPGRADE_WHATS_NEW", u"AUTO_UPGRADE_BUTTON_YES", u"AUTO_UPGRADE_NO",
    u"AUTO_UPGRADE_TITEL_WINDOW", u"AUTO_UPGRADE_TEXT_WINDOW_MESS", u"AUTO_UPGRADE__TITLE_TEXT",
    u"AUTO_UPGRADE_CANCEL_BUTTON", u"RATE_STRING_BEFORE", u"RATE_STRING_AFTER", u"CALL_LOG_FIELD1",
    u"CALL_LOG_FIELD2", u"CALL_LOG_FIELD3", u"CALL_LOG_FIELD4", u"CALL_LOG_FIELD5", u"CALL_LOG_FIELD6",
    u"CALL_LOG_FIELD7", u"CALL_LOG_BUTTON_EXIT", u"CALL_LOG_DELETE_ALL_BUTTON_EXIT",
    u"CALL_LOG_DELETE_ONE_BUTTON_EXIT", u"CALL_LOG_SMALL_BUTTON_EXIT", u"TIMER_CALCUKTE_MESS", u"CALL_LOG_FIELD8",
    u"IDS_VPN_PORT_ZERO",
    // The program's own, after the table it keeps: web pop-ups that cannot be shown.
    u"IDS_WEB_PAGES_AS_ROOT", u"IDS_WEB_PAGE_NOT_SHOWN",
};

} // namespace

// The span refers to a constant array with static storage, so it stays valid for the whole run.
std::span<const QStringView> CLanguageLabels::LabelKeys() { return kLabelKeys; }

CLanguageLabels& CLanguageLabels::GetInstance() {
    // The language guarantees that a local static is constructed once even when several threads
    // arrive together. It is destroyed at program exit, so no thread may look up labels after
    // that.
    static CLanguageLabels instance;
    return instance;
}

void CLanguageLabels::LoadLanguageFile() {
    // The path is joined as narrow text and widened again, because JoinPath is given narrow
    // strings while LoadFrom takes a QString.
    const std::string path = platform::JoinPath(platform::WideToNarrow(GetAppDir()), "skins\\language.leg");
    GetInstance().LoadFrom(platform::NarrowToWide(path));
}

// True means that this call did the load, not that the file was readable: a missing file also
// gives true.
bool CLanguageLabels::LoadFrom(const QString& path) {
    bool loaded = false;
    // Threads that call at the same moment wait here until the first has finished, then return
    // false with the dictionary ready. If the load throws, the flag stays unset and a later call
    // tries again.
    std::call_once(loadOnce_, [&] {
        // The vector gets its full size at once and must not grow afterwards: the table rows hold
        // pointers to its elements, and a reallocation would leave them dangling.
        std::vector<QString> texts(std::size(kLabelKeys));
        std::vector<IniValueEntry> table;
        table.reserve(texts.size());
        for (size_t i = 0; i < texts.size(); ++i)
            table.push_back({kLabelKeys[i].toString(), 11, IniText{&texts[i], kMaxLabelLength}});
        // A file that cannot be read leaves every label empty, as intended.
        ReadIniSection(path, table, QStringLiteral("[PARAMETERS]"));
        auto dictionary = std::make_unique<Dictionary>();
        // Row i and text i belong together, since the table was built in the same order. Slots
        // that the file did not fill are entered too, with an empty text.
        for (size_t i = 0; i < texts.size(); ++i)
            (*dictionary)[table[i].key] = texts[i];
        // The owner is set first and the raw pointer published second. The release store makes the
        // whole map visible to a thread that loads the pointer with acquire. As the map is never
        // replaced, the pointer stays valid while this object lives.
        dictionary_ = std::move(dictionary);
        published_.store(dictionary_.get(), std::memory_order_release);
        loaded = true;
    });
    return loaded;
}

QString CLanguageLabels::GetLabel(QAnyStringView key) const {
    // Pairs with the release store in LoadFrom; a null pointer means that no load has finished
    // yet.
    const Dictionary* dictionary = published_.load(std::memory_order_acquire);
    if (!dictionary)
        return {};
    // Uses find because operator[] would insert missing keys, which a const map shared between
    // threads must not allow. Letter case counts.
    auto it = dictionary->find(key.toString());
    // The returned QString shares its data through an atomic reference count, so it can be used
    // freely on the calling thread.
    return it == dictionary->end() ? QString() : it->second;
}
