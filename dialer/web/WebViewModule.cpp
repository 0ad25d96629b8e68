// The module's entry: views with their own web dialing control.
#include "dialer/web/WebView.h"

#include "webcontrol/ICWebObj.h"

namespace {

class CWebViewModule final : public IWebViewModule {
  public:
    IWebView* CreateWebView(QWidget* parent) override {
        platform::ComPtr<ICWebObj> control;
        if (!platform::Succeeded(
                platform::CoCreateInstance(CLSID_CWebObj, IID_ICWebObj, control.PutVoid())) ||
            !control) {
            return nullptr;
        }
        return new CWebView(std::move(control), parent);
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) IWebViewModule* HbWebViewModule() {
    static CWebViewModule module;
    return &module;
}
