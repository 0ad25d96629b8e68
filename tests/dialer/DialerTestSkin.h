// A dial-pad skin drawn in code for the main window's tests, until the
// default skin ships: the sample skin's body and keypad (buttons 1-12),
// the function buttons 13-22 (20 dial and 22 hang up drawn, the others
// tiny), the status, clock and number field, plus an incoming-call skin
// (buttons 1 answer, 2 reject; labels ANI, DISPLAYNAME, DID) and a
// language file, all in one skin package.
#pragma once

#include "tests/shell/SampleSkin.h"
#include "tests/shell/SkinFixture.h"

#include <QDir>
#include <QFile>

namespace dialertest {

inline const QRect kDialRect(30, 318, 86, 34);
inline const QRect kHangUpRect(124, 318, 86, 34);

inline QImage DialPadPicture(int look) {
    skintest::SampleSkin sample;
    QImage image = sample.Picture(look);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRect(20, 44, 200, 22), QColor(8, 12, 28));     // status
    p.fillRect(QRect(20, 70, 200, 12), QColor(20, 28, 56));    // clock
    p.fillRect(QRect(20, 86, 200, 28), QColor(230, 235, 245)); // number field
    const QColor dial[] = {QColor(40, 160, 80), QColor(60, 200, 100), QColor(20, 110, 50),
                           QColor(80, 80, 80)};
    const QColor hang[] = {QColor(190, 50, 50), QColor(230, 80, 80), QColor(130, 30, 30),
                           QColor(80, 80, 80)};
    p.setPen(Qt::NoPen);
    p.setBrush(dial[look]);
    p.drawRoundedRect(kDialRect.adjusted(2, 2, -2, -2), 12, 12);
    p.setBrush(hang[look]);
    p.drawRoundedRect(kHangUpRect.adjusted(2, 2, -2, -2), 12, 12);
    p.setPen(Qt::white);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 11, QFont::Bold));
    p.drawText(kDialRect, Qt::AlignCenter, QStringLiteral("Call"));
    p.drawText(kHangUpRect, Qt::AlignCenter, QStringLiteral("End"));
    return image;
}

inline QByteArray Rect(const QRect& r) {
    return QByteArray::number(r.x()) + "," + QByteArray::number(r.y()) + "," +
           QByteArray::number(r.width()) + "," + QByteArray::number(r.height());
}

inline QByteArray DialPadDescription() {
    skintest::SampleSkin sample;
    QByteArray ini = "[Screen]\r\nMain=pad.bmp\r\nMask=padmask.bmp\r\nOver=padover.bmp\r\n"
                     "Down=paddown.bmp\r\nDisabled=padoff.bmp\r\n[BUTTONINFO]\r\n";
    for (int i = 0; i < 12; ++i)
        ini += QByteArray::number(i + 1) + "=KEY" + QByteArray::number(i + 1) + "," +
               Rect(sample.KeyRect(i)) + ",,\r\n";
    for (int id = 13; id <= 22; ++id) {
        const QRect r = id == 20 ? kDialRect : id == 22 ? kHangUpRect : QRect(id - 13, 0, 1, 1);
        ini += QByteArray::number(id) + "=B" + QByteArray::number(id) + "," + Rect(r) + ",,\r\n";
    }
    ini += "[TEXTINFO]\r\n"
           "1=Call_STATUS,DejaVu Sans,TRUE,T,CENTER,16,16777215,20,44,200,22,,\r\n"
           "2=CALL_TIMER,DejaVu Sans,FALSE,T,CENTER,11,13421772,20,70,200,12,00:00:00,\r\n"
           "[PHONENUMBERINFO]\r\n1=PHONE,a,b,c,d,16115686,22,88,196,24,e,1315860\r\n"
           "[IPADDRESSINFO]\r\nIpVector=127.0.0.1\r\n";
    return ini;
}

inline QImage InboundPicture(int look) {
    QImage image(240, 150, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.addRoundedRect(QRectF(2, 2, 236, 146), 20, 20);
    p.fillPath(body, QColor(30, 50, 100));
    p.fillRect(QRect(20, 14, 200, 20), QColor(8, 12, 28));
    p.fillRect(QRect(20, 38, 200, 20), QColor(8, 12, 28));
    p.fillRect(QRect(20, 62, 200, 20), QColor(8, 12, 28));
    p.setPen(Qt::NoPen);
    p.setBrush(look == 2 ? QColor(20, 110, 50) : QColor(40, 160, 80));
    p.drawRoundedRect(QRect(22, 98, 90, 36), 12, 12);
    p.setBrush(look == 2 ? QColor(130, 30, 30) : QColor(190, 50, 50));
    p.drawRoundedRect(QRect(128, 98, 90, 36), 12, 12);
    p.setPen(Qt::white);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 11, QFont::Bold));
    p.drawText(QRect(22, 98, 90, 36), Qt::AlignCenter, QStringLiteral("Answer"));
    p.drawText(QRect(128, 98, 90, 36), Qt::AlignCenter, QStringLiteral("Reject"));
    return image;
}

inline QImage InboundMask() {
    QImage image(240, 150, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QPainterPath body;
    body.addRoundedRect(QRectF(2, 2, 236, 146), 20, 20);
    p.fillPath(body, Qt::black);
    return image;
}

inline QByteArray InboundDescription() {
    return "[Screen]\r\nMain=in.bmp\r\nMask=inmask.bmp\r\nOver=in.bmp\r\nDown=indown.bmp\r\n"
           "Disabled=in.bmp\r\n[BUTTONINFO]\r\n1=ANSWER,20,96,94,40,,\r\n"
           "2=REJECT,126,96,94,40,,\r\n3=CLOSE,0,0,1,1,,\r\n"
           "[TEXTINFO]\r\n1=ANI,DejaVu Sans,TRUE,T,CENTER,14,16777215,20,14,200,20,,\r\n"
           "2=DISPLAYNAME,DejaVu Sans,FALSE,T,CENTER,13,16777215,20,38,200,20,,\r\n"
           "3=DID,DejaVu Sans,FALSE,T,CENTER,12,13421772,20,62,200,20,,\r\n";
}

// The login dialog over the incoming-call pictures.
inline QByteArray LoginDescription() {
    return "[Screen]\r\nMain=in.bmp\r\nMask=inmask.bmp\r\nOver=in.bmp\r\nDown=indown.bmp\r\n"
           "Disabled=in.bmp\r\n[BUTTONINFO]\r\n1=LOGIN_OK,20,96,94,40,,\r\n"
           "2=LOGIN_CANCEL,126,96,94,40,,\r\n3=CLOSE,0,0,1,1,,\r\n"
           "[PHONENUMBERINFO]\r\n1=USERID,DejaVu "
           "Sans,NO,NO,13,1445386,20,10,200,22,LEFT,16315118\r\n"
           "2=PIN,DejaVu Sans,NO,NO,13,1445386,20,40,200,22,LEFT,16315118\r\n"
           "[CHECKBOXINFO]\r\n1=REMEMBER,TRUE,20,70,16,16,\r\n";
}

inline QByteArray LanguageFile() {
    return "\xEF\xBB\xBF[PARAMETERS]\r\nAPP_NAME=Halvix Brio\r\nONLINE_STATUS_LABEL=Online\r\n"
           "CONECT_STATUS_LABEL=Connecting...\r\nRING_STATUS_LABEL=Ringing...\r\n"
           "IN_CALL_STATUS_LABEL=In call\r\nLOGIN_STATUS_LABEL=Logging in...\r\n"
           "LOGINGOFF_STATUS_LABEL=Logging off...\r\n"
           "INCOMMING_CALL_STATUS_LABEL=Incoming call\r\n"
           "UNKNOWN_CALLERID_LABEL=Private number\r\n"
           "UNKNOWN_DISPLAYNAME_LABEL=Unknown caller\r\nUNKNOWN_NUMBER_LABEL=Unknown\r\n";
}

// The package's files.
inline QList<QPair<QString, QByteArray>> DialerSkinFiles() {
    using skintest::BmpBytes;
    skintest::SampleSkin sample;
    return {
        {QStringLiteral("skin.ini"), DialPadDescription()},
        {QStringLiteral("pad.bmp"), BmpBytes(DialPadPicture(0))},
        {QStringLiteral("padover.bmp"), BmpBytes(DialPadPicture(1))},
        {QStringLiteral("paddown.bmp"), BmpBytes(DialPadPicture(2))},
        {QStringLiteral("padoff.bmp"), BmpBytes(DialPadPicture(3))},
        {QStringLiteral("padmask.bmp"), BmpBytes(sample.Mask())},
        {QStringLiteral("inbound_skin.ini"), InboundDescription()},
        {QStringLiteral("login_skin.ini"), LoginDescription()},
        {QStringLiteral("in.bmp"), BmpBytes(InboundPicture(0))},
        {QStringLiteral("indown.bmp"), BmpBytes(InboundPicture(2))},
        {QStringLiteral("inmask.bmp"), BmpBytes(InboundMask())},
        {QStringLiteral("language.leg"), LanguageFile()},
    };
}

// Writes skins/skin.sk into the program folder, and its files beside it as
// an unpacked package leaves them (for dialogs tested without the main
// window).
inline bool WriteDialerSkin(const QString& programFolder) {
    const QString skins = programFolder + QStringLiteral("/skins/");
    QDir().mkpath(skins);
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    };
    bool ok = write(skins + QStringLiteral("skin.sk"), skintest::BuildPackage(DialerSkinFiles()));
    for (const auto& [name, bytes] : DialerSkinFiles())
        ok = write(skins + name, bytes) && ok;
    return ok;
}

} // namespace dialertest
