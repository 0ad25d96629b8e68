// The dialer's web dialing control, made by class id through the object
// layer (the dialer links nothing of the control's library).
// UI thread only.
#pragma once

#include "platform/ComObjects.h"
#include "webcontrol/ICWebObj.h"

#include <string>

// The text shown when the control cannot be made.
inline constexpr const char* kWebObjFailureText = "Failed to get system resource.";

// The control, or null with `failure` set to kWebObjFailureText (the
// window then shows it in a box with an OK button and goes on without
// the control).
platform::ComPtr<ICWebObj> CreateWebObj(std::string& failure);
