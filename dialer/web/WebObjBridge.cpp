/*
 * Passes a page's calls on to the dialing control, each behind a fresh permission check. AdmitPage
 * names the page and asks the control to enable scripting for it; PageMayScript later reads back
 * what is enabled for the page then in view.
 */
#include "dialer/web/WebObjBridge.h"

#include "platform/gui/TextConversion.h"

using namespace platform;

namespace {
constexpr std::uint32_t kScriptable =
    INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
}

CWebObjBridge::CWebObjBridge(ComPtr<ICWebObj> control, std::function<QUrl()> pageUrl,
                             QObject* parent)
    : QObject(parent), control_(std::move(control)), pageUrl_(std::move(pageUrl)) {
    // If the control lacks either interface, its pointer stays null and both checks below refuse.
    control_->QueryInterface(IID_IObjectSafety, safety_.PutVoid());
    control_->QueryInterface(IID_IObjectWithPage, site_.PutVoid());
}

bool CWebObjBridge::AdmitPage(const QUrl& url) {
    if (!safety_ || !site_) {
        return false;
    }
    // The address goes first, because the control judges the safety request by the page it was
    // last told of.
    site_->SetPageAddress(url.toString(QUrl::FullyEncoded).toStdString().c_str());
    return Succeeded(safety_->SetInterfaceSafetyOptions(IID_ICWebObj, kScriptable, kScriptable));
}

bool CWebObjBridge::PageMayScript() {
    if (!safety_ || !site_) {
        return false;
    }
    // The view may have moved to another page since AdmitPage, so the address is given anew before
    // the options are read.
    site_->SetPageAddress(pageUrl_().toString(QUrl::FullyEncoded).toStdString().c_str());
    std::uint32_t supported = 0;
    std::uint32_t enabled = 0;
    // Both bits must be on; one of the two is not enough.
    return Succeeded(safety_->GetInterfaceSafetyOptions(IID_ICWebObj, &supported, &enabled)) &&
           (enabled & kScriptable) == kScriptable;
}

void CWebObjBridge::Call(const QString& number) {
    if (PageMayScript()) {
        control_->Call(WideToNarrow(number).c_str());
    }
}

// A refused page gets 0 devices, the same answer as having none.
int CWebObjBridge::GetDeviceCount() {
    std::int32_t count = 0;
    if (PageMayScript()) {
        control_->GetDeviceCount(&count);
    }
    return count;
}

QString CWebObjBridge::GetDeviceName(int index) {
    std::string name;
    if (PageMayScript()) {
        control_->GetDeviceName(index, &name);
    }
    return NarrowToWide(name);
}

int CWebObjBridge::GetDeviceIndex(const QString& name) {
    // Stays -1 when the page is refused.
    std::int32_t index = -1;
    if (PageMayScript()) {
        control_->GetDeviceIndex(WideToNarrow(name).c_str(), &index);
    }
    return index;
}

void CWebObjBridge::PlayWavFile(const QString& file, int device) {
    if (PageMayScript()) {
        // Device -1 reaches the control as 0xFFFFFFFF.
        control_->PlayWavFile(WideToNarrow(file).c_str(), static_cast<std::uint32_t>(device));
    }
}

void CWebObjBridge::StopPlay() {
    if (PageMayScript()) {
        control_->StopPlay();
    }
}

void CWebObjBridge::PlayWavFileLoop(const QString& file, int device) {
    if (PageMayScript()) {
        control_->PlayWavFileLoop(WideToNarrow(file).c_str(), static_cast<std::uint32_t>(device));
    }
}

// Stopping is checked like starting, so a refused page cannot end a running loop.
void CWebObjBridge::StopPlayLoop() {
    if (PageMayScript()) {
        control_->StopPlayLoop();
    }
}
