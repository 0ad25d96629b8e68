/*
 * Treats a failed creation call and a success without an object alike: null, with the failure text
 * set.
 */
#include "dialer/popups/WebObjFactory.h"

platform::ComPtr<ICWebObj> CreateWebObj(std::string& failure) {
    platform::ComPtr<ICWebObj> control;
    if (!platform::Succeeded(
            platform::CoCreateInstance(CLSID_CWebObj, IID_ICWebObj, control.PutVoid())) ||
        !control) {
        control.Reset();
        failure = kWebObjFailureText;
    }
    return control;
}
