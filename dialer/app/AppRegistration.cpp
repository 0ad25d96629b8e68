/*
 * Writes and removes the two keys that tie the application id to the program's file name. Both
 * functions form their paths with Below, so removal names the same keys as registration.
 */
#include "dialer/app/AppRegistration.h"

#include "platform/SettingsStore.h"

#include <string>

using platform::Hive;
using platform::SettingsStore;
using platform::SettingValue;

namespace {

std::string Below(const char* key) {
    // For kAppExeKey this gives AppID\Halvix_Brio.EXE, with one backslash.
    return std::string(kAppIdKey) + "\\" + key;
}

} // namespace

void RegisterAppId() {
    SettingsStore& store = SettingsStore::Instance();
    // Stays when the program is unregistered.
    store.CreateKey(Hive::ClassesRoot, kAppIdKey);
    store.SetValue(Hive::ClassesRoot, Below(kAppIdGuid), "", SettingValue::String(u"Halvix_Brio"));
    store.SetValue(Hive::ClassesRoot, Below(kAppExeKey), "AppID",
                   SettingValue::String(u"{252A1A2D-6F89-4927-A2EE-623C1F78806D}"));
}

void UnregisterAppId() {
    SettingsStore& store = SettingsStore::Instance();
    store.DeleteKey(Hive::ClassesRoot, Below(kAppIdGuid));
    store.DeleteKey(Hive::ClassesRoot, Below(kAppExeKey));
}
