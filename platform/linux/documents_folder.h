// The user's documents folder as the desktop's user-dirs settings name it, for the Linux backends.
#pragma once

#include <string>

namespace linuxfolders {

// The documents folder that `xdg-user-dir DOCUMENTS` would print, read without running it: the last
// XDG_DOCUMENTS_DIR="..." of configHome/user-dirs.dirs ("$HOME/..." or an absolute path), else
// documentsVariable (the environment's XDG_DOCUMENTS_DIR) when it is absolute, else home.
// configHome empty means home + "/.config". Only a plain settings file is read, and only its first
// 64 KB. No trailing "/" unless the folder is "/". The folder may not exist.
std::string documentsFolder(const std::string& home, const std::string& configHome,
                            const std::string& documentsVariable);

}  // namespace linuxfolders
