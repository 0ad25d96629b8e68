/*
 * Makes the web dialing object and passes the ring file's loop and stop on to it.
 */
#include "dialer/WebControl.h"

#include "platform/gui/TextConversion.h"

std::unique_ptr<CWebControl> CWebControl::Create(std::string& failure) {
    platform::ComPtr<ICWebObj> object = CreateWebObj(failure);
    // No wrapper is made without an object, so the forwarding methods below use object_ without a
    // null test.
    if (!object) {
        return nullptr;
    }
    return std::unique_ptr<CWebControl>(new CWebControl(std::move(object)));
}

void CWebControl::PlayWavFileLoop(const QString& path, int deviceIndex) {
    // -1 stays the default output (0xFFFFFFFF), as the device id it is.
    object_->PlayWavFileLoop(platform::WideToNarrow(path).c_str(),
                             static_cast<std::uint32_t>(deviceIndex));
}

void CWebControl::StopPlayLoop() {
    object_->StopPlayLoop();
}
