#include "dialer/web/WebView.h"

#include <QFile>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace {

// The channel's page script, from Qt WebChannel's own resources, for the
// top frame of every page (it does nothing without the channel).
QWebEngineScript ChannelScript() {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QWebEngineScript script;
    if (file.open(QIODevice::ReadOnly)) {
        script.setSourceCode(QString::fromUtf8(file.readAll()));
    }
    script.setName(QStringLiteral("qwebchannel"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    return script;
}

} // namespace

CWebView::CWebView(platform::ComPtr<ICWebObj> control, QWidget* parent)
    : QWebEngineView(parent), channel_(new QWebChannel(this)),
      bridge_(new CWebObjBridge(
          std::move(control), [this] { return page()->url(); }, this)) {
    channel_->registerObject(QStringLiteral("zemo"), bridge_);
    page()->scripts().insert(ChannelScript());
    connect(page(), &QWebEnginePage::loadStarted, this,
            [this] { UpdateChannel(page()->requestedUrl()); });
    connect(page(), &QWebEnginePage::urlChanged, this, &CWebView::UpdateChannel);
}

void CWebView::Navigate(const QString& url) {
    load(QUrl(url));
}

void CWebView::UpdateChannel(const QUrl& url) {
    const bool admit = bridge_->AdmitPage(url);
    if (admit != channelSet_) {
        page()->setWebChannel(admit ? channel_ : nullptr);
        channelSet_ = admit;
    }
}
