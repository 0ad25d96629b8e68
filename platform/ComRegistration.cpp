#include "platform/ComRegistration.h"

#include "platform/SettingsStore.h"
#include "platform/Utf16Text.h"

#include <dlfcn.h>

namespace platform {

namespace {

using RegistrationFn = HRESULT (*)();

bool SetDefault(const std::string& key, const std::string& text) {
    return SettingsStore::Instance().SetValue(Hive::ClassesRoot, key, "",
                                              SettingValue::String(Utf8ToUtf16(text)));
}

} // namespace

HRESULT RegisterInprocClass(const InprocClassRegistration& entry, const std::string& modulePath) {
    SettingsStore& store = SettingsStore::Instance();
    const std::string clsid = GuidText(entry.clsid);
    const std::string classKey = "CLSID\\" + clsid;
    bool ok = SetDefault(entry.progId, entry.description) &&
              SetDefault(entry.progId + "\\CLSID", clsid) &&
              SetDefault(entry.versionIndependentProgId, entry.description) &&
              SetDefault(entry.versionIndependentProgId + "\\CLSID", clsid) &&
              SetDefault(entry.versionIndependentProgId + "\\CurVer", entry.progId) &&
              store.DeleteKey(Hive::ClassesRoot, classKey) &&
              SetDefault(classKey, entry.description) &&
              SetDefault(classKey + "\\ProgID", entry.progId) &&
              SetDefault(classKey + "\\VersionIndependentProgID", entry.versionIndependentProgId) &&
              store.CreateKey(Hive::ClassesRoot, classKey + "\\Programmable") &&
              SetDefault(classKey + "\\InprocServer32", modulePath) &&
              store.SetValue(Hive::ClassesRoot, classKey + "\\InprocServer32", "ThreadingModel",
                             SettingValue::String(Utf8ToUtf16(entry.threadingModel))) &&
              SetDefault(classKey + "\\TypeLib", GuidText(entry.typeLib));
    return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT UnregisterInprocClass(const InprocClassRegistration& entry) {
    SettingsStore& store = SettingsStore::Instance();
    // Each removal is tried even when an earlier one failed.
    const bool progId = store.DeleteKey(Hive::ClassesRoot, entry.progId);
    const bool independent = store.DeleteKey(Hive::ClassesRoot, entry.versionIndependentProgId);
    const bool classKey = store.DeleteKey(Hive::ClassesRoot, "CLSID\\" + GuidText(entry.clsid));
    return progId && independent && classKey ? S_OK : SELFREG_E_CLASS;
}

HRESULT RunServerRegistration(const std::string& path, bool unregister, std::string& error) {
    // Loaded for this call only: registration needs nothing afterwards.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = ::dlerror();
        error = why != nullptr ? why : "cannot load " + path;
        return E_FAIL;
    }
    const char* name = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto run = reinterpret_cast<RegistrationFn>(::dlsym(library, name));
    HRESULT hr = E_FAIL;
    if (run == nullptr) {
        error = path + " has no " + name;
    } else {
        hr = run();
    }
    ::dlclose(library);
    return hr;
}

} // namespace platform
