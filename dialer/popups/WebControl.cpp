/*
 * Wraps the control's C-style calls, which return values through out parameters, in Qt types. Call
 * results are not looked at: each out variable starts with the value to report if the control
 * leaves it alone. Text is converted to narrow strings on the way in and back on the way out.
 */
#include "dialer/popups/WebControl.h"

#include "platform/gui/TextConversion.h"

namespace {

// -1 stays the default output (0xFFFFFFFF), as the device id it is.
std::uint32_t DeviceId(int deviceIndex) {
    return static_cast<std::uint32_t>(deviceIndex);
}

} // namespace

std::unique_ptr<CWebControl> CWebControl::Create(std::string& failure) {
    platform::ComPtr<ICWebObj> object = CreateWebObj(failure);
    if (!object) {
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<CWebControl>(new CWebControl(std::move(object)));
}

int CWebControl::GetDeviceCount() {
    std::int32_t count = 0;
    object_->GetDeviceCount(&count);
    return count;
}

QString CWebControl::GetDeviceName(int index) {
    std::string name; // an invalid index leaves it empty
    object_->GetDeviceName(index, &name);
    return platform::NarrowToWide(name);
}

int CWebControl::GetDeviceIndex(const QString& name) {
    std::int32_t index = -1; // without any device the control leaves it
    object_->GetDeviceIndex(platform::WideToNarrow(name).c_str(), &index);
    return index;
}

void CWebControl::PlayWavFile(const QString& path, int deviceIndex) {
    // The converted path is a temporary that lives only until this call returns.
    object_->PlayWavFile(platform::WideToNarrow(path).c_str(), DeviceId(deviceIndex));
}

void CWebControl::PlayWavFileLoop(const QString& path, int deviceIndex) {
    object_->PlayWavFileLoop(platform::WideToNarrow(path).c_str(), DeviceId(deviceIndex));
}

void CWebControl::StopPlayLoop() {
    object_->StopPlayLoop();
}
