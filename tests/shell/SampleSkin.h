// A complete sample skin drawn in code: a rounded dial-pad body (outside of
// it is white in the mask), twelve key buttons in three looks, a label, a
// volume trackbar with its thumbs and a progress bar. Used by the
// screenshot test and the load benchmark. extraPictures adds unused small
// bitmaps so that a package can reach a realistic member count.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QLinearGradient>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPair>
#include <QString>

namespace skintest {

// Converting to 24-bit RGB first gives every picture the same pixel layout, without alpha,
// whatever format comes in. The buffer writes straight into bytes.
inline QByteArray BmpBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.convertToFormat(QImage::Format_RGB888).save(&buffer, "BMP");
    return bytes;
}

// Picture and Description both place the keys through KeyRect, and Picture and Mask draw the same
// rounded body, so looks, description and shape agree. The label, progress and trackbar boxes are
// written out separately in Picture and in Description and have to be changed together; they do
// not follow width and height.
struct SampleSkin {
    int width = 240;
    int height = 360;

    // The column is i % 3 and the row i / 3. Steps of 62 by 50 around keys of 54 by 42 leave gaps
    // of 8 both ways. Key 4 is in column 1, row 1, so x = 30 + 62 = 92 and y = 120 + 50 = 170. The
    // third column ends at x = 208, just left of the trackbar at 210.
    QRect KeyRect(int i) const { return QRect(30 + (i % 3) * 62, 120 + (i / 3) * 50, 54, 42); }

    // look: 0 normal, 1 hover, 2 pressed, 3 disabled
    QImage Picture(int look) const {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath body;
        body.addRoundedRect(QRectF(2, 2, width - 4, height - 4), 28, 28);
        QLinearGradient g(0, 0, 0, height);
        g.setColorAt(0, QColor(40, 60, 110));
        g.setColorAt(1, QColor(12, 18, 40));
        p.fillPath(body, g);
        p.setPen(QColor(200, 210, 240));
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 11, QFont::Bold));
        p.drawText(QRect(0, 14, width, 20), Qt::AlignCenter, QStringLiteral("Sample dialer"));
        p.fillRect(QRect(20, 44, 200, 22), QColor(8, 12, 28)); // label area
        p.fillRect(QRect(20, 76, 200, 10),
                   look == 2 ? QColor(60, 200, 90) : QColor(30, 40, 70)); // progress
        p.fillRect(QRect(214, 120, 8, 200), QColor(25, 35, 60));          // trackbar channel
        p.fillRect(QRect(217, 124, 2, 192), QColor(120, 130, 170));
        // Indexed by look, so look has to be from 0 to 3.
        const QColor fills[] = {QColor(70, 90, 150), QColor(110, 150, 230), QColor(230, 150, 60),
                                QColor(80, 80, 80)};
        const char* keys[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"};
        for (int i = 0; i < 12; ++i) {
            // Drawn 3 pixels inside the rectangle that Description gives, so the outline, 1.5
            // wide, stays within the button's own area.
            QRect r = KeyRect(i).adjusted(3, 3, -3, -3);
            p.setBrush(fills[look]);
            p.setPen(QPen(QColor(180, 190, 230), 1.5));
            p.drawRoundedRect(r, 10, 10);
            p.setPen(Qt::white);
            p.setFont(QFont(QStringLiteral("DejaVu Sans"), 14, QFont::Bold));
            p.drawText(r, Qt::AlignCenter, QString::fromLatin1(keys[i]));
        }
        return image;
    }

    // Without antialiasing the pixels are either pure black or pure white, so the shape has a hard
    // edge even though Picture smooths its own.
    QImage Mask() const {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        QPainterPath body;
        body.addRoundedRect(QRectF(2, 2, width - 4, height - 4), 28, 28);
        p.fillPath(body, Qt::black);
        return image;
    }

    // 16 wide, the same as the trackbar's width in Description.
    static QImage Thumb(QColor color) {
        QImage image(16, 10, QImage::Format_RGB32);
        image.fill(color);
        return image;
    }

    QByteArray Description() const {
        QByteArray ini =
            "[Screen]\r\nMain=Screen.bmp\r\nMask=mask.bmp\r\nOver=over.bmp\r\nDown=down.bmp\r\n"
            "Disabled=disabled.bmp\r\n[BUTTONINFO]\r\n";
        // Same order as the key captions in Picture, so entry 10 is the star, 11 the zero and 12
        // the hash.
        const char* names[] = {"KEY1", "KEY2", "KEY3", "KEY4",    "KEY5", "KEY6",
                               "KEY7", "KEY8", "KEY9", "KEYSTAR", "KEY0", "KEYHASH"};
        // Entries count from 1 while KeyRect counts from 0: i = 4 writes
        // "5=KEY5,92,170,54,42,TIP_KEY,".
        for (int i = 0; i < 12; ++i) {
            QRect r = KeyRect(i);
            ini += QByteArray::number(i + 1) + "=" + names[i] + "," + QByteArray::number(r.x()) +
                   "," + QByteArray::number(r.y()) + "," + QByteArray::number(r.width()) + "," +
                   QByteArray::number(r.height()) + ",TIP_KEY,\r\n";
        }
        ini += "[TEXTINFO]\r\n1=STATUS,DejaVu Sans,TRUE,T,CENTER,16,65535,20,44,200,22,"
               "Welcome to the sample skin - this text is long enough to scroll,STATUS_KEY\r\n"
               "[TRACKBARINFO]\r\n1=TRACKBAR_SP,thumb.bmp,thumb_down.bmp,210,120,16,200,V,30,0\r\n"
               "[PROGRESSINFO]\r\n1=BALANCE,Balance,20,76,200,10,W\r\n"
               "[BROWSEINFO]\r\nxml_url=http://127.0.0.1/login\r\nDialerID=1\r\n";
        return ini;
    }

    // Every file of the skin, as package members.
    QList<QPair<QString, QByteArray>> Files(int extraPictures = 0) const {
        // The names have to match those in Description, so renaming a member here needs the same
        // change in its [Screen] or [TRACKBARINFO] section.
        QList<QPair<QString, QByteArray>> files;
        files.append(qMakePair(QStringLiteral("skin.ini"), Description()));
        files.append(qMakePair(QStringLiteral("Screen.bmp"), BmpBytes(Picture(0))));
        files.append(qMakePair(QStringLiteral("over.bmp"), BmpBytes(Picture(1))));
        files.append(qMakePair(QStringLiteral("down.bmp"), BmpBytes(Picture(2))));
        files.append(qMakePair(QStringLiteral("disabled.bmp"), BmpBytes(Picture(3))));
        files.append(qMakePair(QStringLiteral("mask.bmp"), BmpBytes(Mask())));
        files.append(
            qMakePair(QStringLiteral("thumb.bmp"), BmpBytes(Thumb(QColor(230, 230, 240)))));
        files.append(
            qMakePair(QStringLiteral("thumb_down.bmp"), BmpBytes(Thumb(QColor(250, 170, 60)))));
        // Description names none of these, so they raise the member count without changing the
        // skin.
        for (int i = 0; i < extraPictures; ++i)
            files.append(qMakePair(QStringLiteral("extra%1.bmp").arg(i),
                                   BmpBytes(Thumb(QColor(i * 6, 90, 160)).scaled(64, 64))));
        return files;
    }
};

} // namespace skintest
