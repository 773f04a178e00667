// Files on Linux: the folder the save dialog proposes and the one result file, every result checked.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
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

platform::FilePath folderPath(const std::string& native) { return {native, cp932::fromUtf8(native)}; }

}  // namespace

std::string linuxfolders::documentsFolder(const std::string& home, const std::string& configHome,
                                          const std::string& documentsVariable) {
    std::ifstream settings((configHome.empty() ? home + "/.config" : configHome) + "/user-dirs.dirs");
    std::string found;
    // The file is shell assignments: the last one wins.
    for (std::string line; std::getline(settings, line);) {
        std::string folder = documentsLine(line, home);
        if (!folder.empty()) found = std::move(folder);
    }
    if (!found.empty()) return found;
    if (!documentsVariable.empty() && documentsVariable[0] == '/') {
        return withoutTrailingSlashes(documentsVariable);
    }
    return withoutTrailingSlashes(home);
}

namespace platform {

struct OutputFile {
    int descriptor = -1;
    std::string path;
    bool regular = false;  // only a plain file is ever removed, never a device or a pipe
    dev_t device = 0;
    ino_t inode = 0;
};

namespace {

// Removes the file only while the path still names the very file that was opened.
void removeIfOurs(const OutputFile& file) {
    if (!file.regular) return;
    struct stat now;
    if (::lstat(file.path.c_str(), &now) == 0 && S_ISREG(now.st_mode) && now.st_dev == file.device &&
        now.st_ino == file.inode) {
        ::unlink(file.path.c_str());
    }
}

}  // namespace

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

OutputFile* createOutputFile(const FilePath& path) {
    if (path.empty()) return nullptr;
    // Non-blocking only while opening, so that a pipe without a reader fails instead of hanging the run.
    const int descriptor =
        ::open(path.native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (descriptor < 0) return nullptr;
    struct stat info;
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (::fstat(descriptor, &info) != 0 || flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(descriptor);
        return nullptr;
    }
    auto* file = new OutputFile;
    file->descriptor = descriptor;
    file->path = path.native;
    file->regular = S_ISREG(info.st_mode);
    file->device = info.st_dev;
    file->inode = info.st_ino;
    return file;
}

bool writeOutputFile(OutputFile* file, const char* data, std::size_t size) {
    if (file == nullptr) return false;
    while (size > 0) {
        const ssize_t written = ::write(file->descriptor, data, size);
        if (written < 0 && errno == EINTR) continue;
        // Zero bytes for a non-empty request would loop for ever: count it as a failure too.
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool finishOutputFile(OutputFile* file, FilePath* /*leftover*/) {
    if (file == nullptr) return false;
    bool ok = true;
    if (::fsync(file->descriptor) != 0) {
        // Devices and pipes may not sync at all; a plain file must.
        ok = !file->regular && (errno == EINVAL || errno == EROFS || errno == ENOTSUP);
    }
    // After close fails with EINTR the descriptor is gone on Linux and the data was already synced.
    if (::close(file->descriptor) != 0 && errno != EINTR) ok = false;
    if (!ok) removeIfOurs(*file);
    delete file;
    return ok;
}

void abandonOutputFile(OutputFile* file, FilePath* /*leftover*/) {
    if (file == nullptr) return;
    ::close(file->descriptor);
    removeIfOurs(*file);
    delete file;
}

}  // namespace platform
