// A saved file's path as a script started elsewhere can open it, for the Linux backends.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace linuxfolders {

// native made absolute against the current directory; a path already absolute stays as it is.
inline std::string fullPath(const std::string& native) {
    const std::filesystem::path path(native);
    if (path.is_absolute()) return native;
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    if (error) return native;
    // "./a.txt" and "a.txt" name the same file; ".." stays, as it may pass through a link.
    std::filesystem::path full = here;
    for (const auto& part : path) {
        if (part != ".") full /= part;
    }
    return full.string();
}

}  // namespace linuxfolders
