// libzemo.so's entry points: the class factory of CWebObj, whether the
// library may be unloaded, and its registration in the settings store.
// Nothing else is exported.
#include "platform/ComRegistration.h"
#include "webcontrol/WebObj.h"

#include <dlfcn.h>

#include <atomic>
#include <climits>
#include <cstdlib>

using namespace platform;

// Default visibility keeps an entry point exported even when the library is built with hidden
// symbols, and extern "C" keeps its name unmangled for a lookup by name.
#define ZEMO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Holds factory references and LockServer locks in one sum, since both have the same effect: the
// library must stay loaded.
std::atomic<long> g_serverLocks{0};

const InprocClassRegistration kWebObjRegistration{CLSID_CWebObj, "CWebObj Class",
                                                  kWebObjProgId, kWebObjVersionIndependentProgId,
                                                  "Apartment",   LIBID_ZEMOLib};

class CWebObjFactory final : public IClassFactory {
  public:
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is a static object: references only keep the library.
    std::uint32_t AddRef() override { return static_cast<std::uint32_t>(++g_serverLocks); }
    std::uint32_t Release() override { return static_cast<std::uint32_t>(--g_serverLocks); }

    HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        auto* object = new (std::nothrow) CWebObj();
        if (object == nullptr) {
            return E_OUTOFMEMORY;
        }
        // The new object starts with one reference, held here. On success QueryInterface raises
        // the count to 2 and Release leaves 1 for the caller. For an unknown iid the count stays
        // at 1, so Release destroys the object and out stays null.
        const HRESULT hr = object->QueryInterface(iid, out);
        object->Release();
        return hr;
    }
    HRESULT LockServer(bool lock) override {
        lock ? ++g_serverLocks : --g_serverLocks;
        return S_OK;
    }
};

CWebObjFactory g_factory;

// This library's absolute path, as the registration names it.
std::string ModulePath() {
    Dl_info info{};
    // Looking up the address of this very function finds the library that contains it, whatever
    // name the host loaded it by.
    if (::dladdr(reinterpret_cast<void*>(&ModulePath), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    char resolved[PATH_MAX];
    // When realpath fails, the name the loader gave is returned unchanged.
    return ::realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
}

} // namespace

ZEMO_EXPORT HRESULT DllGetClassObject(const Guid& clsid, const Guid& iid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (clsid != CLSID_CWebObj) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    const HRESULT hr = g_factory.QueryInterface(iid, out);
    if (Succeeded(hr)) {
        // The factory's QueryInterface adds no count, so the reference handed to the caller is
        // counted here, and only on success.
        g_factory.AddRef();
    }
    return hr;
}

ZEMO_EXPORT HRESULT DllCanUnloadNow() {
    // Both counts are needed: a client may release the factory and keep an object, which leaves
    // g_serverLocks at 0 with one object alive.
    return CWebObj::LiveObjects() == 0 && g_serverLocks == 0 ? S_OK : S_FALSE;
}

ZEMO_EXPORT HRESULT DllRegisterServer() {
    const std::string path = ModulePath();
    // An empty path means the library could not be located, and then nothing is registered.
    return path.empty() ? SELFREG_E_CLASS : RegisterInprocClass(kWebObjRegistration, path);
}

ZEMO_EXPORT HRESULT DllUnregisterServer() {
    return UnregisterInprocClass(kWebObjRegistration);
}
