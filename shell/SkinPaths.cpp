/*
 * Turns file names written in a skin description into files on disk. A name is checked first, then
 * tried as written, then walked part by part, listing a directory when a part has no exact match.
 * FindSkinFile returns an existing file or nothing, while ResolveSkinFile tries its folders in
 * order and may return a path that does not exist. Nothing is cached, so each lookup goes to the
 * disk again.
 */
#include "shell/SkinPaths.h"

#include "platform/Folders.h"
#include "platform/gui/TextConversion.h"
#include "shell/AppFolders.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Names in a skin description come from whoever made the skin: only names
// below the folder are looked up, never an absolute name, one with a drive
// letter or one with a ".." part.
bool NamesAFileBelow(const QString& name) {
    // Separators are unified first, so that one set of tests covers both kinds: "..\a.bmp" becomes
    // "../a.bmp", splits into ".." and "a.bmp" and is refused. Whole parts are compared, so
    // "a..b.bmp" passes.
    QString mapped = name;
    mapped.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (mapped.startsWith(QLatin1Char('/')) ||
        (mapped.size() >= 2 && mapped[1] == QLatin1Char(':')))
        return false;
    return !mapped.split(QLatin1Char('/')).contains(QLatin1String(".."));
}

} // namespace

QString FindSkinFile(const QString& folder, const QString& name) {
    // An empty folder must be refused, because the walk below would then start at "/".
    if (folder.isEmpty() || name.isEmpty() || !NamesAFileBelow(name))
        return {};
    const QString direct = platform::NarrowToWide(
        platform::JoinPath(platform::WideToNarrow(folder), platform::WideToNarrow(name)));
    if (QFileInfo(direct).isFile())
        return direct;
    QString mapped = name;
    mapped.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString current = folder;
    const QStringList parts = mapped.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        const bool last = i + 1 == parts.size();
        QString exact = current + QLatin1Char('/') + part;
        if (part == QLatin1String(".") || QFileInfo::exists(exact)) {
            current = exact;
            continue;
        }
        QString match;
        // Intermediate parts may match only directories and the last only files. If several
        // entries differ just in case, the first one listed wins.
        const QStringList entries =
            QDir(current).entryList(last ? QDir::Files : QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& entry : entries)
            if (entry.compare(part, Qt::CaseInsensitive) == 0) {
                match = entry;
                break;
            }
        if (match.isEmpty())
            return {};
        current += QLatin1Char('/') + match;
    }
    // An exact match of the last part may be a directory, which is ruled out here.
    return QFileInfo(current).isFile() ? current : QString();
}

QString ResolveSkinFile(const QStringList& folders, const QString& name) {
    for (const QString& folder : folders) {
        QString found = FindSkinFile(folder, name);
        if (!found.isEmpty())
            return found;
    }
    // FindSkinFile's empty result does not tell a refused name from a missing file, so the name is
    // checked again.
    return folders.isEmpty() || !NamesAFileBelow(name)
               ? QString()
               : platform::NarrowToWide(platform::JoinPath(platform::WideToNarrow(folders.front()),
                                                           platform::WideToNarrow(name)));
}

QString GetPathFolder(const QString& path) {
    return QFileInfo(path).absolutePath();
}

QString UserSkinFolder() {
    const QString appDir = GetAppDir();
    if (appDir.isEmpty())
        return {};
    std::string skins = platform::JoinPath(platform::WideToNarrow(appDir), "skins");
    return platform::EnsurePrivateFolder(skins) ? platform::NarrowToWide(skins) : QString();
}
