// Registration of in-process classes under HKEY_CLASSES_ROOT of the
// settings store, the entries that a class's registration script writes
// on Windows:
//
//   <ProgID>                          @ = description
//   <ProgID>\CLSID                    @ = {clsid}
//   <VersionIndependentProgID>        @ = description
//   <VersionIndependentProgID>\CLSID  @ = {clsid}
//   <VersionIndependentProgID>\CurVer @ = <ProgID>
//   CLSID\{clsid}                     @ = description (removed whole first)
//   CLSID\{clsid}\ProgID              @ = <ProgID>
//   CLSID\{clsid}\VersionIndependentProgID @ = <VersionIndependentProgID>
//   CLSID\{clsid}\Programmable        (empty key, removed whole first)
//   CLSID\{clsid}\InprocServer32      @ = <library path>, ThreadingModel
//   CLSID\{clsid}\TypeLib             @ = {libid}
//
// and, for the libraries themselves, what regsvr does: load a library by
// path and run its DllRegisterServer or DllUnregisterServer.
// Thread-safe.
#pragma once

#include "platform/ComObjects.h"

#include <string>

namespace platform {

struct InprocClassRegistration {
    Guid clsid;
    std::string description;
    std::string progId;
    std::string versionIndependentProgId;
    std::string threadingModel; // "Apartment"
    Guid typeLib;
};

// Writes the entries with `modulePath` as the library. S_OK, or
// SELFREG_E_CLASS when the store cannot be written.
HRESULT RegisterInprocClass(const InprocClassRegistration& entry, const std::string& modulePath);

// Removes the two ProgID keys and the class's key under CLSID (never the
// CLSID key itself). S_OK, or SELFREG_E_CLASS when a key stays.
HRESULT UnregisterInprocClass(const InprocClassRegistration& entry);

// Loads the library at `path` and runs its DllRegisterServer (or
// DllUnregisterServer when `unregister`). E_FAIL with `error` set when the
// library cannot be loaded or lacks the entry point; else the library's
// result.
HRESULT RunServerRegistration(const std::string& path, bool unregister, std::string& error);

} // namespace platform
