// A small skin generated on disk for tests and benchmarks: four state
// pictures whose pixels encode their own position and state, a mask with a
// white frame, thumb pictures, and helpers to write descriptions and build a
// skin package byte by byte.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWidget>

#include <string>

namespace skintest {

constexpr int kWidth = 120;
constexpr int kHeight = 80;
constexpr int kFrame = 4; // white frame of the mask

// The colour of state picture `state` (0 Screen, 1 Over, 2 Down, 3 Disabled)
// at (x, y): position in red and green, the state in blue.
inline QRgb StateColor(int state, int x, int y) {
    return qRgb(x * 2 % 256, y * 3 % 256, 40 + state * 60);
}

inline QImage StatePicture(int state, int w = kWidth, int h = kHeight) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, StateColor(state, x, y));
    return image;
}

inline QImage MaskPicture(int w = kWidth, int h = kHeight) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(qRgb(255, 255, 255));
    for (int y = kFrame; y < h - kFrame; ++y)
        for (int x = kFrame; x < w - kFrame; ++x)
            image.setPixel(x, y, qRgb(0, 0, 0));
    return image;
}

inline QImage SolidPicture(int w, int h, QRgb color) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

inline const QRgb kThumbColor = qRgb(250, 200, 0);
inline const QRgb kThumbPressedColor = qRgb(0, 250, 250);

class GeneratedSkin {
  public:
    GeneratedSkin() {
        StatePicture(0).save(Path("screen.bmp"), "BMP");
        StatePicture(1).save(Path("over.bmp"), "BMP");
        StatePicture(2).save(Path("down.bmp"), "BMP");
        StatePicture(3).save(Path("disabled.bmp"), "BMP");
        MaskPicture().save(Path("mask.bmp"), "BMP");
        SolidPicture(10, 6, kThumbColor).save(Path("thumb.bmp"), "BMP");
        SolidPicture(10, 6, kThumbPressedColor).save(Path("thumb2.bmp"), "BMP");
        Write("skin.sk", "package stand-in");
    }

    QString Folder() const { return dir_.path(); }
    QString Path(const QString& name) const { return dir_.filePath(name); }

    void Write(const QString& name, const QByteArray& bytes) const {
        QFile f(Path(name));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    }
    QByteArray Read(const QString& name) const {
        QFile f(Path(name));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    // [Screen] naming the generated pictures, with mixed case and "\" the way
    // provider skins write them.
    static QByteArray ScreenSection() {
        return "[Screen]\r\nMain=.\\SCREEN.bmp\r\nMask=Mask.BMP\r\nOver=over.bmp\r\nDown=down."
               "bmp\r\n"
               "Disabled=disabled.bmp\r\n";
    }

  private:
    QTemporaryDir dir_;
};

// Appends one chunk of a skin package.
inline void AddChunk(QByteArray& package, const QByteArray& body) {
    const quint32 n = static_cast<quint32>(body.size());
    package.append(char(n & 0xFF))
        .append(char((n >> 8) & 0xFF))
        .append(char((n >> 16) & 0xFF))
        .append(char(n >> 24));
    package.append(body);
}

// A package holding the given files, each split into chunks of at most 1023 bytes.
inline QByteArray BuildPackage(const QList<QPair<QString, QByteArray>>& files) {
    QByteArray package;
    for (const auto& [name, bytes] : files) {
        AddChunk(package, "NEW_ENCODED_KESTO_FILE_START" + name.toUtf8());
        for (qsizetype at = 0; at < bytes.size(); at += 1023)
            AddChunk(package, bytes.mid(at, 1023));
        AddChunk(package, "NEW_ENCODED_KESTO_FILE_END");
    }
    return package;
}

inline void SendMouse(QWidget* w, QEvent::Type type, QPoint local,
                      Qt::MouseButton button = Qt::NoButton,
                      Qt::MouseButtons buttons = Qt::NoButton) {
    QMouseEvent event(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

inline void Click(QWidget* w, QPoint press, QPoint release) {
    SendMouse(w, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    SendMouse(w, QEvent::MouseButtonRelease, release, Qt::LeftButton, Qt::NoButton);
}

} // namespace skintest
