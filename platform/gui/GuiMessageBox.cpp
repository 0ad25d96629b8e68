#include "platform/gui/GuiMessageBox.h"

#include "platform/MessageBox.h"
#include "platform/gui/BoxPlacement.h"
#include "platform/gui/TextConversion.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <atomic>

namespace platform::gui {
namespace {

std::atomic<MessageBoxRecorder> g_recorder{nullptr};

QMessageBox::Icon IconOf(unsigned flags) {
    switch (flags & 0xF0) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// A message box takes its size as it is shown; it is centred then, before
// it is mapped.
class CentredMessageBox final : public QMessageBox {
  public:
    CentredMessageBox(Icon icon, const QString& caption, const QString& text, QWidget* owner)
        : QMessageBox(icon, caption, text, QMessageBox::NoButton, owner), owner_(owner) {}

  protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        CentreOnOwner(*this, owner_);
    }

  private:
    QWidget* owner_;
};

int ShowNow(QWidget* owner, const QString& text, const QString& caption, unsigned flags) {
    CentredMessageBox box(IconOf(flags), caption, text, owner);
    box.setTextFormat(Qt::PlainText);
    switch (flags & 0x0F) {
    case MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        return (flags & 0x0F) == MB_YESNO ? IDNO : IDOK;
    }
}

bool OnUiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

int Present(QWidget* owner, const QString& text, const QString& caption, unsigned flags) {
    if (MessageBoxRecorder recorder = g_recorder.load())
        return recorder(owner, text, caption, flags);
    if (OnUiThread())
        return ShowNow(owner, text, caption, flags);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return IDOK;
    // A worker cannot safely watch a widget of the UI thread, so a posted box
    // has no owner.
    QMetaObject::invokeMethod(
        app, [text, caption, flags] { ShowNow(nullptr, text, caption, flags); },
        Qt::QueuedConnection);
    return IDOK;
}

} // namespace

int MessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned flags,
               std::string_view logAs) {
    platform::LogErrorBox(flags, logAs);
    return Present(owner, text, caption, flags);
}

void InstallMessageBoxHandler() {
    // platform::ShowMessageBox has logged the box already.
    SetMessageBoxHandler([](const std::string& text, const std::string& caption, unsigned flags) {
        return Present(nullptr, platform::NarrowToWide(text), platform::NarrowToWide(caption),
                       flags);
    });
}

void SetMessageBoxRecorderForTesting(MessageBoxRecorder recorder) {
    g_recorder.store(recorder);
}

} // namespace platform::gui
