// Message boxes on Qt: QMessageBox with plain text, shown on the UI thread.
// Called on the UI thread it is modal and returns the answer (IDOK, IDYES...
// from platform/MessageBox.h); called from another thread it is posted to
// the UI thread and returns IDOK at once without waiting. A box wears the
// application's palette (the skin's) and opens centred on its owner's
// window, or without an owner on the active window (BoxPlacement.h).
#pragma once

#include <QString>

#include <string_view>

class QWidget;

namespace platform::gui {

// owner may be null; a box posted from a worker is shown without an owner.
// `logAs` names the box in the support log (platform::LogErrorBox).
int MessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned flags,
               std::string_view logAs);

// Makes platform::ShowMessageBox (used by code without Qt) show these boxes.
// Call once on the UI thread after the QApplication exists.
void InstallMessageBoxHandler();

// Tests: every box goes to the recorder instead of the screen (on the
// calling thread); null restores the real boxes.
using MessageBoxRecorder = int (*)(QWidget* owner, const QString& text, const QString& caption,
                                   unsigned flags);
void SetMessageBoxRecorderForTesting(MessageBoxRecorder recorder);

} // namespace platform::gui
