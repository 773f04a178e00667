// Files on Linux: the current directory and the one result file, every result checked.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/cp932/convert.h"
#include "platform/platform.h"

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

FilePath currentDirectory() {
    FilePath folder;
    char* text = ::getcwd(nullptr, 0);
    if (text == nullptr) return folder;
    // Linux marks a directory outside the process's root this way; it is no usable folder.
    if (text[0] == '/') {
        folder.native = text;
        folder.shown = cp932::fromUtf8(folder.native);
    }
    std::free(text);
    return folder;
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

bool finishOutputFile(OutputFile* file) {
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

void abandonOutputFile(OutputFile* file) {
    if (file == nullptr) return;
    ::close(file->descriptor);
    removeIfOurs(*file);
    delete file;
}

}  // namespace platform
