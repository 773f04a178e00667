// A file system that fails or holds on request, put under a program with LD_PRELOAD.
//
// Environment (file_faults.py writes it):
//   ZB_FAULT_FOLDER  only files in this folder (absolute, as /proc shows it) are touched
//   ZB_FAULTS        comma-separated CALL=ERRNO, CALL one of write, fsync, close, rename, link,
//                    unlink, tmpfile; write=ERRNO@BYTES fails once BYTES of a file are written
//                    (the write that crosses them is cut short there, as on a disk that fills up)
//   ZB_HOLD          BYTES:MARKER:FIFO: the first write to such a file once BYTES of it are written
//                    creates MARKER and waits until FIFO (made by the test) has been written to
// close=ERRNO closes the file and then reports the error, as a network file system may.

// Fortified builds make openat an inline wrapper, which could not be defined here as well.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Fault {
    int error = 0;  // 0: the call works
    long long after = 0;
};

struct Faults {
    bool ready = false;
    char folder[4096] = {};
    Fault write, fsync, close, rename, link, unlink, tmpfile;
    long long holdAt = -1;  // -1: no hold, or the hold is over
    char marker[4096] = {};
    char fifo[4096] = {};
    ino_t file = 0;  // the file whose bytes are counted
    long long written = 0;
};
Faults faults;

int errorNamed(const char* name, std::size_t length) {
    static const struct {
        const char* name;
        int error;
    } Known[] = {{"ENOSPC", ENOSPC}, {"EIO", EIO},     {"EDQUOT", EDQUOT},         {"EACCES", EACCES},
                 {"EPERM", EPERM},   {"EXDEV", EXDEV}, {"EOPNOTSUPP", EOPNOTSUPP}, {"EFBIG", EFBIG}};
    for (const auto& k : Known) {
        if (std::strlen(k.name) == length && std::strncmp(k.name, name, length) == 0) return k.error;
    }
    std::fprintf(stderr, "file_faults: unknown error %.*s\n", static_cast<int>(length), name);
    std::abort();
}

void readSettings() {
    if (faults.ready) return;
    faults.ready = true;
    if (const char* folder = std::getenv("ZB_FAULT_FOLDER")) {
        std::snprintf(faults.folder, sizeof faults.folder, "%s/", folder);
    }
    if (const char* list = std::getenv("ZB_FAULTS")) {
        for (const char* at = list; *at != '\0';) {
            const char* end = std::strchr(at, ',');
            if (end == nullptr) end = at + std::strlen(at);
            const char* equals = static_cast<const char*>(std::memchr(at, '=', static_cast<std::size_t>(end - at)));
            if (equals == nullptr) std::abort();
            const char* bytes = static_cast<const char*>(std::memchr(equals, '@', static_cast<std::size_t>(end - equals)));
            const char* nameEnd = bytes != nullptr ? bytes : end;
            Fault fault{errorNamed(equals + 1, static_cast<std::size_t>(nameEnd - equals - 1)),
                        bytes != nullptr ? std::atoll(bytes + 1) : 0};
            const std::size_t call = static_cast<std::size_t>(equals - at);
            Fault* slot = nullptr;
            if (call == 5 && std::strncmp(at, "write", 5) == 0) slot = &faults.write;
            if (call == 5 && std::strncmp(at, "fsync", 5) == 0) slot = &faults.fsync;
            if (call == 5 && std::strncmp(at, "close", 5) == 0) slot = &faults.close;
            if (call == 6 && std::strncmp(at, "rename", 6) == 0) slot = &faults.rename;
            if (call == 4 && std::strncmp(at, "link", 4) == 0) slot = &faults.link;
            if (call == 6 && std::strncmp(at, "unlink", 6) == 0) slot = &faults.unlink;
            if (call == 7 && std::strncmp(at, "tmpfile", 7) == 0) slot = &faults.tmpfile;
            if (slot == nullptr) std::abort();
            *slot = fault;
            at = *end == ',' ? end + 1 : end;
        }
    }
    if (const char* hold = std::getenv("ZB_HOLD")) {
        const char* first = std::strchr(hold, ':');
        const char* second = first != nullptr ? std::strchr(first + 1, ':') : nullptr;
        if (second == nullptr) std::abort();
        faults.holdAt = std::atoll(hold);
        std::snprintf(faults.marker, sizeof faults.marker, "%.*s", static_cast<int>(second - first - 1), first + 1);
        std::snprintf(faults.fifo, sizeof faults.fifo, "%s", second + 1);
    }
}

// Whether path (as /proc names it) lies in the folder.
bool inFolder(const char* path) { return faults.folder[0] != '\0' && std::strncmp(path, faults.folder, std::strlen(faults.folder)) == 0; }

bool isTarget(int fd) {
    readSettings();
    if (fd < 0) return false;
    char link[64], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    if (length <= 0) return false;
    path[length] = '\0';
    return inFolder(path);
}

// The folder a call relative to dirfd works in is the target folder.
bool atFolder(int dirfd, const char* path) {
    readSettings();
    if (path != nullptr && path[0] == '/') return inFolder(path);
    char link[64], folder[4096];
    if (dirfd == AT_FDCWD) {
        if (::getcwd(folder, sizeof folder - 2) == nullptr) return false;
    } else {
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
        const ssize_t length = ::readlink(link, folder, sizeof folder - 2);
        if (length <= 0) return false;
        folder[length] = '\0';
    }
    std::strcat(folder, "/");
    return std::strcmp(folder, faults.folder) == 0;
}

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

void hold() {
    faults.holdAt = -1;
    const int marker = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, faults.marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    if (marker >= 0) ::syscall(SYS_close, marker);
    // Blocks until the test opens the pipe to write, then until it writes or closes it.
    const int fifo = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, faults.fifo, O_RDONLY | O_CLOEXEC));
    if (fifo < 0) std::abort();
    char byte;
    while (::syscall(SYS_read, fifo, &byte, 1) < 0 && errno == EINTR) {
    }
    ::syscall(SYS_close, fifo);
}

int fail(const Fault& fault) {
    errno = fault.error;
    return -1;
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t size) {
    static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    if (!isTarget(fd)) return next(fd, data, size);
    struct stat info;
    if (::fstat(fd, &info) == 0 && info.st_ino != faults.file) {
        faults.file = info.st_ino;
        faults.written = 0;
    }
    if (faults.holdAt >= 0 && faults.written >= faults.holdAt) hold();
    if (faults.write.error != 0) {
        if (faults.written >= faults.write.after) return fail(faults.write);
        const auto room = static_cast<size_t>(faults.write.after - faults.written);
        if (size > room) size = room;
    }
    const ssize_t done = next(fd, data, size);
    if (done > 0) faults.written += done;
    return done;
}

int fsync(int fd) {
    static auto next = real<int (*)(int)>("fsync");
    if (faults.fsync.error != 0 && isTarget(fd)) return fail(faults.fsync);
    return next(fd);
}

int close(int fd) {
    static auto next = real<int (*)(int)>("close");
    const bool failing = faults.close.error != 0 && isTarget(fd);
    const int done = next(fd);
    return failing && done == 0 ? fail(faults.close) : done;
}

int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath) noexcept {
    static auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
    if (faults.rename.error != 0 && atFolder(newdirfd, newpath)) return fail(faults.rename);
    return next(olddirfd, oldpath, newdirfd, newpath);
}

int rename(const char* oldpath, const char* newpath) noexcept { return renameat(AT_FDCWD, oldpath, AT_FDCWD, newpath); }

int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags) noexcept {
    static auto next = real<int (*)(int, const char*, int, const char*, int)>("linkat");
    if (faults.link.error != 0 && atFolder(newdirfd, newpath)) return fail(faults.link);
    return next(olddirfd, oldpath, newdirfd, newpath, flags);
}

int unlinkat(int dirfd, const char* path, int flags) noexcept {
    static auto next = real<int (*)(int, const char*, int)>("unlinkat");
    if (faults.unlink.error != 0 && atFolder(dirfd, path)) return fail(faults.unlink);
    return next(dirfd, path, flags);
}

int unlink(const char* path) noexcept {
    static auto next = real<int (*)(const char*)>("unlink");
    if (faults.unlink.error != 0 && atFolder(AT_FDCWD, path)) return fail(faults.unlink);
    return next(path);
}

int openat(int dirfd, const char* path, int flags, ...) {
    static auto next = real<int (*)(int, const char*, int, ...)>("openat");
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    readSettings();
    if ((flags & O_TMPFILE) == O_TMPFILE && faults.tmpfile.error != 0) return fail(faults.tmpfile);
    return next(dirfd, path, flags, mode);
}

}  // extern "C"
