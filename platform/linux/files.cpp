// Files on Linux: the folder the save dialog proposes, from the current directory or the user's folders.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/cp932/convert.h"
#include "platform/linux/documents_folder.h"
#include "platform/platform.h"

namespace {

// The process's current directory as the system reports it ("" when it cannot be had).
std::string currentDirectory() {
    std::string folder;
    char* text = ::getcwd(nullptr, 0);
    if (text == nullptr) return folder;
    // Linux marks a directory outside the process's root this way; it is no usable folder.
    if (text[0] == '/') folder = text;
    std::free(text);
    return folder;
}

bool isFolder(const std::string& path) {
    struct stat info;
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether this process (by its effective ids, so as the user it runs for) may create a file there.
bool mayCreateIn(const std::string& folder) {
    return isFolder(folder) && ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// $HOME, else the home folder of the user database.
std::string homeFolder() {
    std::string home = environment("HOME");
    if (!home.empty()) return home;
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        home = found->pw_dir;
    }
    return home;
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The folder of one XDG_DOCUMENTS_DIR line, or "" when the line sets no usable one.
std::string documentsLine(const std::string& line, const std::string& home) {
    static const std::string Name = "XDG_DOCUMENTS_DIR";
    std::size_t i = 0;
    while (i < line.size() && isBlank(line[i])) ++i;
    if (line.compare(i, Name.size(), Name) != 0) return "";
    i += Name.size();
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i >= line.size() || line[i] != '=') return "";
    ++i;
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i >= line.size() || line[i] != '"') return "";
    ++i;
    std::string value;
    bool closed = false;
    for (; i < line.size(); ++i) {
        if (line[i] == '"') {
            closed = true;
            break;
        }
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        value += line[i];
    }
    if (!closed) return "";
    // Only "$HOME" followed by "/" or by nothing, and absolute paths, mean a folder.
    static const std::string HomeVariable = "$HOME";
    if (value.compare(0, HomeVariable.size(), HomeVariable) == 0 &&
        (value.size() == HomeVariable.size() || value[HomeVariable.size()] == '/')) {
        std::string base = withoutTrailingSlashes(home);
        if (base == "/") base.clear();
        const std::string folder = base + value.substr(HomeVariable.size());
        return folder.empty() ? "/" : withoutTrailingSlashes(folder);
    }
    if (!value.empty() && value[0] == '/') return withoutTrailingSlashes(value);
    return "";
}

// The first SettingsLimit bytes of a settings file, "" unless it is a plain file: a pipe there
// would hold the start for ever, and a link to a device could be read without end.
constexpr std::size_t SettingsLimit = 64 * 1024;
std::string settingsText(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return "";
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return "";
    std::string text;
    // What was looked at may have been swapped since: the open file decides.
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) {
        text.resize(SettingsLimit);
        std::size_t used = 0;
        while (used < text.size()) {
            const ssize_t got = ::read(descriptor, text.data() + used, text.size() - used);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            used += static_cast<std::size_t>(got);
        }
        text.resize(used);
    }
    ::close(descriptor);
    return text;
}

platform::FilePath folderPath(const std::string& native) { return {native, cp932::fromUtf8(native)}; }

}  // namespace

std::string linuxfolders::documentsFolder(const std::string& home, const std::string& configHome,
                                          const std::string& documentsVariable) {
    const std::string settings = settingsText((configHome.empty() ? home + "/.config" : configHome) + "/user-dirs.dirs");
    std::string found;
    // The file is shell assignments: the last one wins.
    for (std::size_t begin = 0; begin < settings.size();) {
        std::size_t end = settings.find('\n', begin);
        if (end == std::string::npos) end = settings.size();
        std::string folder = documentsLine(settings.substr(begin, end - begin), home);
        if (!folder.empty()) found = std::move(folder);
        begin = end + 1;
    }
    if (!found.empty()) return found;
    if (!documentsVariable.empty() && documentsVariable[0] == '/') {
        return withoutTrailingSlashes(documentsVariable);
    }
    return withoutTrailingSlashes(home);
}

namespace platform {

FilePath proposedFolder() {
    const std::string current = currentDirectory();
    if (mayCreateIn(current)) return folderPath(current);
    const std::string home = homeFolder();
    if (!home.empty()) {
        // A relative XDG_CONFIG_HOME is to be ignored.
        std::string configHome = environment("XDG_CONFIG_HOME");
        if (configHome.empty() || configHome[0] != '/') configHome.clear();
        const std::string documents =
            linuxfolders::documentsFolder(home, configHome, environment("XDG_DOCUMENTS_DIR"));
        if (mayCreateIn(documents)) return folderPath(documents);
        if (isFolder(home)) return folderPath(withoutTrailingSlashes(home));
    }
    // Nothing better: the dialog opens where the program was started, and a failed save asks again.
    return current.empty() ? FilePath{} : folderPath(current);
}

char pathSeparator() { return '/'; }

}  // namespace platform
