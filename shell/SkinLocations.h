// Where the dialer's windows find their skin: the package in the program
// folder's skins/, unpacked into (and then read from) the per-user skin
// folder, with the installed skins behind it.
#pragma once

#include <QString>
#include <QStringList>

// GetAppDir() + "skins/skin.sk".
QString SkinPackagePath();
// The skin folders in lookup order; the first is where the package unpacks.
QStringList DefaultSkinFolders();
