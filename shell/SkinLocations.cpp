/*
 * Nothing is cached here: each call asks GetAppDir or CSkinDialog again.
 */
#include "shell/SkinLocations.h"

#include "shell/AppFolders.h"
#include "shell/SkinDialog.h"

#include <QDir>

QString SkinPackagePath() {
    return QDir(GetAppDir()).filePath(QStringLiteral("skins/skin.sk"));
}

QStringList DefaultSkinFolders() {
    return CSkinDialog::DefaultSkinFolders();
}
