/*
 * Implements a reference-counted object behind three interfaces that passes most of its work to
 * helpers. Device lookups ask listDevices_ anew, so an index holds only while the list keeps its
 * order. Call and the playback methods return S_OK even when nothing was sent or played; Player()
 * shows whether a playback is open. The address stored by SetPageAddress decides how the safety
 * methods answer.
 */
#include "webcontrol/WebObj.h"

#include "webcontrol/AllowedSites.h"
#include "webcontrol/DialRequest.h"

#include "platform/DialRequestChannel.h"

#include <algorithm>
#include <cstdlib>

using namespace platform;

namespace {

std::atomic<long> g_liveObjects{0};

std::string_view Text(const char* text) {
    return text != nullptr ? text : "";
}

} // namespace

// The callbacks capture this but run only when safety_ is asked, by which time pageAddress_,
// declared after safety_, exists. Without a page address the answer is no, and the allowed sites
// are not read.
CWebObj::CWebObj(DeviceLister listDevices)
    : listDevices_(std::move(listDevices)),
      safety_([this](const Guid& iid) { return HasInterface(iid); },
              [this] {
                  return !pageAddress_.empty() && IsAllowedPage(pageAddress_, ReadAllowedSites());
              }) {
    ++g_liveObjects;
}

CWebObj::~CWebObj() {
    // The output must be closed before the count drops, because DllCanUnloadNow reads a count of 0
    // as leave to unload code the render thread may be running.
    player_.Stop();
    --g_liveObjects;
}

long CWebObj::LiveObjects() {
    return g_liveObjects;
}

// Keep these ids in step with QueryInterface; safety_ asks here because a lookup there would add a
// reference.
bool CWebObj::HasInterface(const Guid& iid) const {
    return iid == IID_IUnknown || iid == IID_ICWebObj || iid == IID_IObjectSafety ||
           iid == IID_IObjectWithPage;
}

HRESULT CWebObj::QueryInterface(const Guid& iid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    // IUnknown is given through the ICWebObj base each time, so clients can compare IUnknown
    // pointers to tell whether two belong to one object.
    if (iid == IID_IUnknown || iid == IID_ICWebObj) {
        *out = static_cast<ICWebObj*>(this);
    } else if (iid == IID_IObjectSafety) {
        *out = static_cast<IObjectSafety*>(this);
    } else if (iid == IID_IObjectWithPage) {
        *out = static_cast<IObjectWithPage*>(this);
    } else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

std::uint32_t CWebObj::AddRef() {
    return ++refs_;
}

std::uint32_t CWebObj::Release() {
    // Kept in a local, since refs_ is gone after delete this.
    const std::uint32_t left = --refs_;
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT CWebObj::Call(const char* strPhoneNumber) {
    if (const std::optional<std::string> text = DialRequestText(Text(strPhoneNumber))) {
        SendDialRequest(*text, platform::DialRequestSocketPath());
    }
    return S_OK;
}

HRESULT CWebObj::GetDeviceCount(std::int32_t* pVal) {
    if (pVal != nullptr) {
        *pVal = static_cast<std::int32_t>(listDevices_().size());
    }
    return S_OK;
}

HRESULT CWebObj::GetDeviceName(std::int32_t Val, std::string* pVal) {
    const std::vector<AudioDeviceInfo> devices = listDevices_();
    if (pVal != nullptr && Val >= 0 && static_cast<std::size_t>(Val) < devices.size()) {
        *pVal = devices[static_cast<std::size_t>(Val)].name;
    }
    return S_OK;
}

// Returns S_OK in every case. An empty device list leaves pVal as it was; otherwise it becomes -1,
// then the index of the first device with that name. The search needs at least one output and one
// input in the list, not necessarily on the same device.
HRESULT CWebObj::GetDeviceIndex(const char* pDevice, std::int32_t* pVal) {
    const std::vector<AudioDeviceInfo> devices = listDevices_();
    if (pVal == nullptr || devices.empty()) {
        return S_OK;
    }
    const std::string_view name = Text(pDevice);
    const bool anyOutput =
        std::any_of(devices.begin(), devices.end(),
                    [](const AudioDeviceInfo& d) { return d.outputChannels > 0; });
    const bool anyInput = std::any_of(devices.begin(), devices.end(),
                                      [](const AudioDeviceInfo& d) { return d.inputChannels > 0; });
    *pVal = -1;
    if (!anyOutput || !anyInput || name.size() > kAudioDeviceNameBytes) {
        return S_OK;
    }
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (devices[i].name == name) {
            *pVal = static_cast<std::int32_t>(i);
            break;
        }
    }
    return S_OK;
}

// HB_AUDIO_DEVICE wins over device, and an own device name needs no index. Otherwise, with 3
// devices listed, 2 selects the last and 3 becomes kNoAudioDevice, while kDefaultWaveOutDevice
// leaves index at -1.
void CWebObj::Play(const char* file, std::uint32_t device, bool loop) {
    std::string name;
    int index = -1;
    const char* forced = std::getenv("HB_AUDIO_DEVICE");
    if (forced != nullptr && *forced != '\0') {
        name = forced;
        if (!IsOwnAudioDeviceName(name)) {
            const int found = FindAudioDevice(listDevices_(), name, false);
            index = found >= 0 ? found : kNoAudioDevice;
        }
    } else if (device != kDefaultWaveOutDevice) {
        const std::vector<AudioDeviceInfo> devices = listDevices_();
        if (device < devices.size()) {
            name = devices[device].name;
            index = static_cast<int>(device);
        } else {
            index = kNoAudioDevice;
        }
    }
    // Called even with kNoAudioDevice, so a running playback still stops.
    player_.Play(std::string(Text(file)), name, index, loop);
}

HRESULT CWebObj::PlayWavFile(const char* sFileName, std::uint32_t iDevID) {
    Play(sFileName, iDevID, false);
    return S_OK;
}

HRESULT CWebObj::PlayWavFileLoop(const char* sFileName, std::uint32_t iDevID) {
    Play(sFileName, iDevID, true);
    return S_OK;
}

HRESULT CWebObj::StopPlay() {
    player_.Stop();
    return S_OK;
}

HRESULT CWebObj::StopPlayLoop() {
    player_.Stop();
    return S_OK;
}

HRESULT CWebObj::GetInterfaceSafetyOptions(const Guid& iid, std::uint32_t* supported,
                                           std::uint32_t* enabled) {
    return safety_.Get(iid, supported, enabled);
}

HRESULT CWebObj::SetInterfaceSafetyOptions(const Guid& iid, std::uint32_t mask,
                                           std::uint32_t enabled) {
    return safety_.Set(iid, mask, enabled);
}

HRESULT CWebObj::SetPageAddress(const char* url) {
    pageAddress_ = Text(url);
    return S_OK;
}
