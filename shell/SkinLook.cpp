/*
 * Installs a CSkinStyle only if none is active, then sets both palettes, since QToolTip keeps one
 * of its own.
 */
#include "shell/SkinLook.h"

#include "shell/SkinStyle.h"

#include <QApplication>
#include <QPalette>
#include <QToolTip>

void ApplySkinLook(const QPalette& palette) {
    if (qobject_cast<CSkinStyle*>(QApplication::style()) == nullptr)
        QApplication::setStyle(new CSkinStyle); // the application owns it
    QApplication::setPalette(palette);
    QToolTip::setPalette(palette);
}
