// The dialer's web views live in a module of their own
// (libHalvix_Brio_web.so), loaded by the web helper program (dialer/webhost)
// that the dialer starts on its first pop-up, so that the dialer itself
// never loads Qt WebEngine. This header is all the helper sees of it: it
// names no Qt WebEngine type.
//
// A view shows any page, but only a page whose origin is in the allowed
// sites (the web control's setting) reaches the web dialing control: as
// the object "zemo" of a QWebChannel, whose script the view provides
// (`new QWebChannel(qt.webChannelTransport, ch => ch.objects.zemo...)`).
// The check is made again at every navigation and every call; results
// reach the page through the channel's callbacks. Each view has its own
// control object, made by class id.
//
// UI thread only.
#pragma once

class QString;
class QWidget;

class IWebView {
  public:
    // The view's widget; it belongs to the parent given at creation.
    virtual QWidget* Widget() = 0;
    virtual void Navigate(const QString& url) = 0;

  protected:
    ~IWebView() = default;
};

class IWebViewModule {
  public:
    // A new view, deleted with its parent. When the web dialing control
    // cannot be made, the view shows pages all the same and none of them
    // reaches a control.
    virtual IWebView* CreateWebView(QWidget* parent) = 0;

  protected:
    ~IWebViewModule() = default;
};

// The module's one exported function.
inline constexpr const char* kWebViewModuleEntry = "HbWebViewModule";
using WebViewModuleEntry = IWebViewModule* (*)();
