// The default skin as the build made it (<build>/share/Halvix_Brio), unpacked
// with the program's own unpacker into a private folder, with its language
// file loaded into a dictionary of its own.
#pragma once

#include "platform/gui/TextConversion.h"
#include "shell/LanguageLabels.h"
#include "shell/SkinDialog.h"
#include "shell/SkinPackage.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace skintest {

// The description files of the five windows: dial pad, login, settings,
// call log, incoming call.
inline constexpr const char* kSkinWindows[] = {"skin.ini", "login_skin.ini", "settings_skin.ini",
                                               "calllog_skin.ini", "inbound_skin.ini"};

class DefaultSkin {
  public:
    DefaultSkin() {
        unpacked_ = shell::UnpackSkinPackage(platform::WideToNarrow(Package()),
                                             platform::WideToNarrow(Folder()), members_);
        labels_.LoadFrom(QDir(Folder()).filePath(QStringLiteral("language.leg")));
    }

    // The installed program files the build laid out.
    static QString ProgramFiles() { return QStringLiteral(HB_BINARY_DIR "/share/Halvix_Brio"); }
    static QString Package() { return ProgramFiles() + QStringLiteral("/skins/skin.sk"); }

    bool Unpacked() const { return unpacked_; }
    QString Folder() const { return dir_.path(); }
    QString File(const QString& name) const { return QDir(Folder()).filePath(name); }
    const std::vector<shell::UnpackedFile>& Members() const { return members_; }
    const CLanguageLabels& Labels() const { return labels_; }
    QString Label(const QString& key) const { return labels_.GetLabel(key); }

    // A dialog set up as a secondary window: not packaged, reading the
    // unpacked folder, texts from this skin's language file.
    void Prepare(CSkinDialog& dialog, const QString& ini) const {
        dialog.SetSkinFile(Package());
        dialog.SetSkinFolders({Folder()});
        dialog.SetSkinIni(ini);
        dialog.SetPackaged(0);
        dialog.SetLabelLookup([this](const QString& key) { return Label(key); });
    }

  private:
    QTemporaryDir dir_;
    std::vector<shell::UnpackedFile> members_;
    bool unpacked_ = false;
    CLanguageLabels labels_;
};

} // namespace skintest
