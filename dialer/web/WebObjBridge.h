// CWebObjBridge: the web dialing control as a page sees it through
// QWebChannel. Every call first asks the control whether the page now in
// the view may script it (the control compares the page's origin with the
// allowed sites); a refused call does nothing and gives the page nothing.
// UI thread only.
#pragma once

#include "webcontrol/ICWebObj.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class CWebObjBridge : public QObject {
    Q_OBJECT
  public:
    // `control` is this bridge's own object (one reference is taken over);
    // `pageUrl` gives the address of the page the view shows now.
    CWebObjBridge(platform::ComPtr<ICWebObj> control, std::function<QUrl()> pageUrl,
                  QObject* parent = nullptr);

    // Tells the control the page and asks it to be safe for that page's
    // scripts and data. True when the page may script the control.
    bool AdmitPage(const QUrl& url);

    Q_INVOKABLE void Call(const QString& number);
    Q_INVOKABLE int GetDeviceCount();
    Q_INVOKABLE QString GetDeviceName(int index);
    Q_INVOKABLE int GetDeviceIndex(const QString& name);
    // Device -1 is the default output.
    Q_INVOKABLE void PlayWavFile(const QString& file, int device);
    Q_INVOKABLE void StopPlay();
    Q_INVOKABLE void PlayWavFileLoop(const QString& file, int device);
    Q_INVOKABLE void StopPlayLoop();

  private:
    bool PageMayScript();

    platform::ComPtr<ICWebObj> control_;
    platform::ComPtr<platform::IObjectSafety> safety_;
    platform::ComPtr<platform::IObjectWithPage> site_;
    std::function<QUrl()> pageUrl_;
};
