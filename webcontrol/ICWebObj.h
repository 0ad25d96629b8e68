// The interface of the web dialing control `zemo` (libzemo.so), as the
// dialer and the web bridge see it. Create the object by class id through
// platform::CoCreateInstance(CLSID_CWebObj, IID_ICWebObj, ...); the caller
// holds one reference and releases it.
//
// Text is UTF-8 (the narrow form of the program; callers convert wide text
// with the program's one conversion). A null text counts as "". Every
// method returns S_OK whatever happened: failures never reach the caller.
// Apartment threaded: call an object only from the thread that made it.
#pragma once

#include "platform/ComObjects.h"

#include <cstdint>
#include <string>

inline constexpr platform::Guid CLSID_CWebObj = platform::MakeGuid(
    0x9C5A25E1, 0x9815, 0x4CFF, {0x96, 0xDA, 0x9D, 0x78, 0x8A, 0x09, 0xFF, 0xF4});
inline constexpr platform::Guid IID_ICWebObj = platform::MakeGuid(
    0x94DEA70E, 0x4ECF, 0x4CAE, {0x88, 0x44, 0x6B, 0x36, 0xCA, 0xED, 0x1B, 0xC8});
inline constexpr platform::Guid LIBID_ZEMOLib = platform::MakeGuid(
    0x5D1BAF00, 0xF374, 0x4C8E, {0xA5, 0xB2, 0x7F, 0xEC, 0x74, 0x9C, 0x8E, 0xD4});
inline constexpr platform::Guid DIID__ICWebObjEvents = platform::MakeGuid(
    0xFB6B054A, 0x9440, 0x41D3, {0xBA, 0xA6, 0x63, 0x7C, 0xCA, 0x49, 0x33, 0xBA});

inline constexpr const char* kWebObjProgId = "Zemo.CWebObj.1";
inline constexpr const char* kWebObjVersionIndependentProgId = "Zemo.CWebObj";

// The device id that selects the system's default output.
inline constexpr std::uint32_t kDefaultWaveOutDevice = 0xFFFFFFFF;

class ICWebObj : public platform::IUnknown {
  public:
    // Hands the number to the running dialer as one loopback datagram.
    virtual platform::HRESULT Call(const char* strPhoneNumber) = 0;
    // The number of audio devices of the program's device model.
    virtual platform::HRESULT GetDeviceCount(std::int32_t* pVal) = 0;
    // The name of device Val; *pVal is left as it was for an invalid index.
    virtual platform::HRESULT GetDeviceName(std::int32_t Val, std::string* pVal) = 0;
    // The first device of that exact name, or -1 (also when the system has
    // no output or no input device); *pVal is left as it was when there
    // are no devices.
    virtual platform::HRESULT GetDeviceIndex(const char* pDevice, std::int32_t* pVal) = 0;
    // Plays a WAV file once, or in a loop, on device iDevID
    // (kDefaultWaveOutDevice: the default output); a running playback stops
    // first.
    virtual platform::HRESULT PlayWavFile(const char* sFileName, std::uint32_t iDevID) = 0;
    virtual platform::HRESULT StopPlay() = 0;
    virtual platform::HRESULT PlayWavFileLoop(const char* sFileName, std::uint32_t iDevID) = 0;
    // Ends a loop or a single play.
    virtual platform::HRESULT StopPlayLoop() = 0;

  protected:
    ~ICWebObj() = default;
};
