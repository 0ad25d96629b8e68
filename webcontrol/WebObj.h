// CWebObj: the web dialing control's object. It sends dial requests to
// the dialer's dial-request socket (DialRequest.h), lists the program's
// audio devices (platform/AudioDevices.h) and plays WAV files on them; to
// a host of web pages it answers the safety
// questions (IObjectSafety) for the page the host names (IObjectWithPage).
//
// Device ids of PlayWavFile/PlayWavFileLoop are indexes into the device
// list (an index past its end plays nothing); kDefaultWaveOutDevice is the
// default output. The environment
// variable HB_AUDIO_DEVICE, when set and not empty, names the device every
// playback uses instead, as it does for the voice engine (e.g. "null:" on
// a machine without sound hardware).
//
// Apartment threaded: every call on the thread that created the object.
#pragma once

#include "platform/AudioDevices.h"
#include "webcontrol/ICWebObj.h"
#include "webcontrol/ObjectSafety.h"
#include "webcontrol/WavePlayer.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

class CWebObj final : public ICWebObj,
                      public platform::IObjectSafety,
                      public platform::IObjectWithPage {
  public:
    using DeviceLister = std::function<std::vector<platform::AudioDeviceInfo>()>;

    // Starts with one reference, which the creator holds.
    explicit CWebObj(DeviceLister listDevices = platform::ListAudioDevices);
    // Stops the playback first.
    ~CWebObj();
    CWebObj(const CWebObj&) = delete;
    CWebObj& operator=(const CWebObj&) = delete;

    // How many objects of the class are alive in this library.
    static long LiveObjects();

    platform::HRESULT QueryInterface(const platform::Guid& iid, void** out) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;

    platform::HRESULT Call(const char* strPhoneNumber) override;
    platform::HRESULT GetDeviceCount(std::int32_t* pVal) override;
    platform::HRESULT GetDeviceName(std::int32_t Val, std::string* pVal) override;
    platform::HRESULT GetDeviceIndex(const char* pDevice, std::int32_t* pVal) override;
    platform::HRESULT PlayWavFile(const char* sFileName, std::uint32_t iDevID) override;
    platform::HRESULT StopPlay() override;
    platform::HRESULT PlayWavFileLoop(const char* sFileName, std::uint32_t iDevID) override;
    platform::HRESULT StopPlayLoop() override;

    platform::HRESULT GetInterfaceSafetyOptions(const platform::Guid& iid, std::uint32_t* supported,
                                                std::uint32_t* enabled) override;
    platform::HRESULT SetInterfaceSafetyOptions(const platform::Guid& iid, std::uint32_t mask,
                                                std::uint32_t enabled) override;

    platform::HRESULT SetPageAddress(const char* url) override;

    const CWavePlayer& Player() const { return player_; }

  private:
    bool HasInterface(const platform::Guid& iid) const;
    void Play(const char* file, std::uint32_t device, bool loop);

    std::atomic<std::uint32_t> refs_{1};
    DeviceLister listDevices_;
    CWavePlayer player_;
    CObjectSafety safety_;
    std::string pageAddress_;
};
