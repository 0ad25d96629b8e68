// Finding files named by a skin. Skins were written for a file system that
// ignores letter case and separates folders with "\": a name is joined to
// its folder with "/" and, when that exact path does not exist, matched part
// by part without regard to case. Lookups go through a list of folders in
// order (the unpacked per-user skin folder first, the installed one second).
// A name that could lead outside the folders (absolute, with a drive letter
// or a ".." part) finds nothing.
#pragma once

#include <QString>
#include <QStringList>

// The existing file for a name below one folder, or "" when none matches.
QString FindSkinFile(const QString& folder, const QString& name);

// The file in the first folder that has it; when none has it, the name
// joined to the first folder (so that errors name a sensible path), or ""
// for a name that could lead outside the folders.
QString ResolveSkinFile(const QStringList& folders, const QString& name);

// The folder of a path: its absolute form without the file name.
QString GetPathFolder(const QString& path);

// The per-user folder the skin package is unpacked into, GetAppDir() +
// "skins" (created 0700), where the language file is read from too; "" when
// it cannot be made.
QString UserSkinFolder();
