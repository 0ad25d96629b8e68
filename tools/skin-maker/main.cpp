// skin-maker: builds the program folder files of the default skin from the
// sources under resources/skin: the skin package skins/skin.sk (the five
// window descriptions, their pictures (PNG: a tenth of the bytes the
// package would carry as bitmaps, which the program unpacks at every start)
// and masks (1-bit BMP), the trackbar thumbs and skins/language.leg), the icons, the ring list with
// its ring files, the speaker-test sound, and the program's resources under res/ (keypad tones and
// ring as <id>.wav, the notifier background as 141.bmp).
//
//   skin-maker <resources/skin folder> <program folder to write>
#include "tools/skin-maker/Artwork.h"
#include "tools/skin-maker/PackageWriter.h"
#include "tools/skin-maker/Sounds.h"
#include "tools/skin-maker/WindowArt.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>

#include <cstdio>

using namespace skinmaker;

namespace {

const QList<WindowSpec>& Windows() {
    static const QList<WindowSpec> windows = {
        {"skin.ini", "main", {300, 608}, 30, true, {QRect(16, 48, 268, 158)}, {}, false},
        {"login_skin.ini", "login", {300, 330}, 22, false, {}, {}, false},
        {"settings_skin.ini",
         "settings",
         {440, 330},
         22,
         false,
         {QRect(20, 94, 400, 174)},
         {},
         false},
        {"calllog_skin.ini", "calllog", {720, 420}, 22, false, {}, {}, true},
        {"inbound_skin.ini", "inbound", {320, 252}, 26, false, {}, QRect(24, 56, 64, 64), false},
    };
    return windows;
}

QByteArray Encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    const QImage out = image.format() == QImage::Format_Mono || image.hasAlphaChannel()
                           ? image
                           : image.convertToFormat(QImage::Format_RGB888);
    return writer.write(out) ? bytes : QByteArray();
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return !bytes.isEmpty() && f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           f.write(bytes) == bytes.size();
}

// The language file as the program reads it: a byte-order mark, CR LF.
QByteArray LanguageFile(const QByteArray& source) {
    QByteArray text = source;
    text.replace("\r\n", "\n");
    text.replace("\n", "\r\n");
    return "\xEF\xBB\xBF" + text;
}

int Fail(const QString& what) {
    std::fprintf(stderr, "skin-maker: %s\n", qPrintable(what));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3)
        return Fail("usage: skin-maker <resources/skin folder> <program folder>");
    const QDir source(QString::fromLocal8Bit(argv[1]));
    QDir out(QString::fromLocal8Bit(argv[2]));
    if (!out.mkpath(QStringLiteral("skins")) || !out.mkpath(QStringLiteral("res")))
        return Fail("cannot make " + out.path());
    const QDir skins(out.filePath(QStringLiteral("skins")));

    QList<Member> members;
    int trackHeight = 0;
    for (const WindowSpec& spec : Windows()) {
        const QString iniPath = source.filePath(spec.ini);
        QString error;
        const WindowLayout layout = ReadLayout(iniPath, error);
        if (!error.isEmpty())
            return Fail(error);
        for (const NamedRect& t : layout.trackbars)
            trackHeight = t.rect.height();
        members.append({spec.ini, ReadAll(iniPath)});
        members.append(
            {spec.prefix + ".png", Encode(DrawWindow(spec, layout, Look::Normal), "png")});
        members.append(
            {spec.prefix + "_over.png", Encode(DrawWindow(spec, layout, Look::Hover), "png")});
        members.append(
            {spec.prefix + "_down.png", Encode(DrawWindow(spec, layout, Look::Pressed), "png")});
        members.append({spec.prefix + "_mask.bmp", Encode(DrawMask(spec), "bmp")});
    }
    if (trackHeight > 0) {
        members.append({"thumb.bmp", Encode(DrawThumb(trackHeight, false), "bmp")});
        members.append({"thumb_down.bmp", Encode(DrawThumb(trackHeight, true), "bmp")});
    }
    members.append({"language.leg", LanguageFile(ReadAll(source.filePath("language-en.txt")))});
    for (const Member& m : members)
        if (m.second.isEmpty())
            return Fail("could not make " + m.first);

    const QByteArray package = BuildPackage(members);
    if (package.isEmpty() || !WriteAll(skins.filePath("skin.sk"), package))
        return Fail("could not write the skin package");
    if (!WriteAll(skins.filePath("appicon.ico"), Encode(AppIcon(64, false), "ico")) ||
        !WriteAll(skins.filePath("mailicon.ico"), Encode(AppIcon(64, true), "ico")) ||
        !WriteAll(out.filePath("res/141.bmp"), Encode(NotifierBackground(), "bmp")))
        return Fail("could not write the icons");
    if (!WriteSounds(out.path()))
        return Fail("could not write the sounds");
    return 0;
}
