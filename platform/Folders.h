// Per-user folders in place of the program folder and the application-data
// folder, and the one place where names from files ("skins\x.bmp") become
// paths. Every folder returned exists (created 0700 when missing), is owned
// by the user and is private to the user, or the call returns "" and leaves
// errno set.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Name of the program's own folder under the XDG base folders.
inline constexpr std::string_view kAppFolderName = "Halvix_Brio";

// $XDG_CONFIG_HOME/Halvix_Brio (default ~/.config/Halvix_Brio): settings.
std::string ConfigFolder();

// $XDG_DATA_HOME/Halvix_Brio (default ~/.local/share/Halvix_Brio): stands
// for the program folder (skins/, data/) and holds the reply files.
std::string DataFolder();

// $XDG_RUNTIME_DIR when set and usable, else the config folder: lock files.
std::string RuntimeFolder();

// The folder of the running executable, without a trailing separator; ""
// when it cannot be read or is the root.
std::string ExecutableFolder();

// Creates the folder and its missing parents (mode 0700). True when it is
// a folder of the user's own afterwards (a symbolic link to one counts),
// narrowed to 0700 when others could read or enter it. A folder that
// another user owns, or that others can write, is refused (EACCES) and
// reported once on stderr: they could read what is kept there or put
// files in its place.
bool EnsurePrivateFolder(const std::string& path);

// Joins a folder and a name that may use "\" as its separator, as names
// written for the original platform do. No separator is doubled; an empty
// base gives the name alone.
std::string JoinPath(std::string_view base, std::string_view name);

} // namespace platform
