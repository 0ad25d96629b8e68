// CWebView: a QWebEngineView whose page gets the web channel with the
// control only while it shows a page from an allowed site (checked when a
// load starts and whenever the address changes). UI thread only.
#pragma once

#include "dialer/web/WebObjBridge.h"
#include "dialer/web/WebViewModule.h"

#include <QWebEngineView>

class QWebChannel;

class CWebView : public QWebEngineView, public IWebView {
    Q_OBJECT
  public:
    CWebView(platform::ComPtr<ICWebObj> control, QWidget* parent);

    QWidget* Widget() override { return this; }
    void Navigate(const QString& url) override;

  private:
    void UpdateChannel(const QUrl& url);

    QWebChannel* channel_;
    CWebObjBridge* bridge_;
    bool channelSet_ = false;
};
