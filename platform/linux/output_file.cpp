// The result file on Linux: written as a new file beside the chosen one and put in its place in one step.
#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/cp932/convert.h"
#include "platform/platform.h"

namespace {

// Ending the program while a file is open could leave the chosen name without a whole file: these
// wait until the file is in place or given up. A reader that goes away and a file size limit are
// write errors like any other then, not an end half-way through the digits.
constexpr int EndingSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int QuietSignals[] = {SIGPIPE, SIGXFSZ};
constexpr int HeldSignals = sizeof EndingSignals / sizeof EndingSignals[0];
constexpr int ChangedSignals = HeldSignals + sizeof QuietSignals / sizeof QuietSignals[0];

// Bit i: EndingSignals[i] came while the file was open. A handler can reach nothing else.
volatile sig_atomic_t endingSeen = 0;

void noteEnding(int sig) {
    for (int i = 0; i < HeldSignals; ++i) {
        if (EndingSignals[i] == sig) endingSeen = endingSeen | (1 << i);
    }
}

}  // namespace

namespace platform {

struct OutputFile {
    int descriptor = -1;
    // Replacing: the new file lives in folder until it is renamed to name there.
    bool replacing = false;
    bool unnamed = false;        // made with O_TMPFILE: it has no name until it is linked
    int folder = -1;
    std::string folderPath;      // the folder as it was reached, to name a file left behind
    std::string name;            // the chosen file's name in folder
    std::string temporaryName;   // the new file's name in folder, once it has one
    dev_t device = 0;            // the new file, or the file written in place
    ino_t inode = 0;
    // Writing in place: only a plain file that this save created is ever removed.
    bool regular = false;
    bool removable = false;
    std::string path;
    // The signal dispositions before the file was opened, EndingSignals then QuietSignals.
    struct sigaction before[ChangedSignals] = {};
};

namespace {

// Where the chosen path leads: a folder and a name in it that is no link (or a link into /proc,
// whose targets are no paths but open files of a process, such as /dev/stdout).
struct Place {
    int folder = -1;
    std::string folderPath;
    std::string name;
    bool exists = false;
    struct stat info {};
    bool throughProc = false;
};

void closeFolder(Place& place) {
    if (place.folder >= 0) ::close(place.folder);
    place.folder = -1;
}

bool split(const std::string& path, std::string& folder, std::string& name) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
    return !name.empty() && name != "." && name != "..";
}

// The kernel's rule for links in a world-writable sticky folder such as /tmp (protected_symlinks):
// followed only when the link belongs to whoever follows it or to the folder's owner. Applied
// whatever the system's setting, as a save replaces what the link leads to.
bool mayFollow(const struct stat& folder, const struct stat& link) {
    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
    return link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

// Follows links at the end of path (those inside it the kernel follows) to the file that a save
// there replaces. False, with errno set, when there is none to be had.
bool findPlace(std::string path, Place& place) {
    for (int links = 0; links <= 40; ++links) {
        std::string folderPath, name;
        if (!split(path, folderPath, name)) {
            errno = EISDIR;
            return false;
        }
        // Readable, so that it can be synced; a folder that may not be listed is reached all the same.
        int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0 && errno == EACCES) folder = ::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) return false;
        place.folder = folder;
        place.folderPath = folderPath;
        place.name = name;
        if (::fstatat(folder, name.c_str(), &place.info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                closeFolder(place);
                return false;
            }
            place.exists = false;
            return true;
        }
        place.exists = true;
        if (!S_ISLNK(place.info.st_mode)) return true;
        struct stat folderInfo;
        if (::fstat(folder, &folderInfo) != 0 || !mayFollow(folderInfo, place.info)) {
            closeFolder(place);
            errno = EACCES;
            return false;
        }
        struct statfs system;
        if (::fstatfs(folder, &system) == 0 && system.f_type == PROC_SUPER_MAGIC) {
            place.throughProc = true;
            return true;
        }
        char target[4096];
        const ssize_t length = ::readlinkat(folder, name.c_str(), target, sizeof target);
        closeFolder(place);
        if (length < 0) return false;
        if (static_cast<std::size_t>(length) >= sizeof target) {
            errno = ENAMETOOLONG;
            return false;
        }
        const std::string next(target, static_cast<std::size_t>(length));
        path = next[0] == '/' ? next : (folderPath == "/" ? "/" : folderPath + "/") + next;
    }
    errno = ELOOP;
    return false;
}

// No temporary file is ever made among the system's devices.
bool amongDevices(const std::string& folderPath) {
    char* real = ::realpath(folderPath.c_str(), nullptr);
    if (real == nullptr) return false;
    const std::string folder = real;
    std::free(real);
    return folder == "/dev" || folder.compare(0, 5, "/dev/") == 0;
}

// A sticky folder lets nobody but its owner, the file's owner and root replace a file in it.
bool mayReplaceIn(const struct stat& folder, const struct stat& file) {
    if (!(folder.st_mode & S_ISVTX)) return true;
    const uid_t self = ::geteuid();
    return self == 0 || file.st_uid == self || folder.st_uid == self;
}

// A name of its own beside the chosen one, hidden: a dot, the chosen name (cut to leave room in
// a name's 255 bytes), a dot and six random letters.
std::string hiddenName(const std::string& name) {
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[6];
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        // Early in a boot: any variety will do, as the name is taken only when nobody has it.
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(::getpid()) << 20);
        for (unsigned char& r : random) {
            r = static_cast<unsigned char>(mix);
            mix = mix * 6364136223846793005UL + 1442695040888963407UL;
            r ^= static_cast<unsigned char>(mix >> 56);
        }
    }
    std::string hidden = "." + name.substr(0, 200) + ".";
    for (unsigned char r : random) hidden += Letters[r % 62];
    return hidden;
}

bool unnamedFileCanBeLinked(int descriptor) {
    // Naming it later goes through /proc; without /proc an unnamed file could never be put in place.
    struct stat through, self;
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    return ::stat(link.c_str(), &through) == 0 && ::fstat(descriptor, &self) == 0 &&
           through.st_dev == self.st_dev && through.st_ino == self.st_ino;
}

// The new file in the chosen file's folder: unnamed where the file system can, else hidden beside
// it. It gets the old file's mode and owners when one is replaced, else what a new file gets.
bool openBeside(OutputFile& file, const Place& place) {
    const mode_t mode = place.exists ? (place.info.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) : 0666;
    int descriptor = ::openat(place.folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (descriptor >= 0 && !unnamedFileCanBeLinked(descriptor)) {
        ::close(descriptor);
        descriptor = -1;
        errno = EOPNOTSUPP;
    }
    file.unnamed = descriptor >= 0;
    // Older kernels take O_TMPFILE for a folder opened to be written.
    if (descriptor < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            file.temporaryName = hiddenName(place.name);
            descriptor = ::openat(place.folder, file.temporaryName.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (descriptor >= 0 || errno != EEXIST) break;
        }
        if (descriptor < 0) file.temporaryName.clear();
    }
    if (descriptor < 0) return false;
    struct stat info;
    if (::fstat(descriptor, &info) != 0) {
        const int error = errno;
        ::close(descriptor);
        if (!file.temporaryName.empty()) ::unlinkat(place.folder, file.temporaryName.c_str(), 0);
        errno = error;
        return false;
    }
    if (place.exists) {
        // Only root may give a file away; anyone else keeps it as their own, with the old mode.
        if (info.st_uid != place.info.st_uid || info.st_gid != place.info.st_gid) {
            const int ignored = ::fchown(descriptor, place.info.st_uid, place.info.st_gid);
            (void)ignored;
        }
        ::fchmod(descriptor, mode);
    }
    file.descriptor = descriptor;
    file.replacing = true;
    file.device = info.st_dev;
    file.inode = info.st_ino;
    return true;
}

// The chosen file itself opened for writing: pipes, devices, and files whose folder takes no new
// one. Non-blocking only while opening, so that a pipe without a reader fails instead of hanging
// the run.
bool openInPlace(OutputFile& file, int folder, const std::string& name, bool follow, bool existed) {
    const int descriptor =
        ::openat(folder, name.c_str(),
                 O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow ? 0 : O_NOFOLLOW), 0666);
    if (descriptor < 0) return false;
    struct stat info;
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (::fstat(descriptor, &info) != 0 || flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(descriptor);
        return false;
    }
    file.descriptor = descriptor;
    file.regular = S_ISREG(info.st_mode);
    file.removable = file.regular && !existed;
    file.device = info.st_dev;
    file.inode = info.st_ino;
    return true;
}

// Opens the new file, or the chosen one where it is written in place.
bool openAt(OutputFile& file, const Place& place, const std::string& chosen) {
    if (place.throughProc) return openInPlace(file, AT_FDCWD, chosen, true, true);
    if ((place.exists && !S_ISREG(place.info.st_mode)) || amongDevices(place.folderPath)) {
        return openInPlace(file, place.folder, place.name, false, place.exists);
    }
    if (place.exists) {
        // A file that may not be written is not replaced either.
        if (::faccessat(place.folder, place.name.c_str(), W_OK, AT_EACCESS) != 0) return false;
        struct stat folderInfo;
        if (::fstat(place.folder, &folderInfo) != 0) return false;
        if (!mayReplaceIn(folderInfo, place.info)) return openInPlace(file, place.folder, place.name, false, true);
    }
    if (openBeside(file, place)) return true;
    // The folder takes no new file, but the file itself may still be written.
    if (place.exists && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        return openInPlace(file, place.folder, place.name, false, true);
    }
    return false;
}

bool openFor(OutputFile& file, const std::string& chosen) {
    Place place;
    if (!findPlace(chosen, place)) return false;
    const bool opened = openAt(file, place, chosen);
    if (opened && file.replacing) {
        // The file keeps its folder, to put the new file in place there.
        file.folder = place.folder;
        file.folderPath = place.folderPath;
        file.name = place.name;
    } else {
        closeFolder(place);
    }
    return opened;
}

void holdSignals(OutputFile& file) {
    endingSeen = 0;
    struct sigaction note {};
    note.sa_handler = noteEnding;
    sigemptyset(&note.sa_mask);
    for (int sig : EndingSignals) sigaddset(&note.sa_mask, sig);
    note.sa_flags = SA_RESTART;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    int i = 0;
    for (int sig : EndingSignals) ::sigaction(sig, &note, &file.before[i++]);
    for (int sig : QuietSignals) ::sigaction(sig, &ignore, &file.before[i++]);
}

// Puts the dispositions back and takes each ending signal that came meanwhile, now, as it would
// have been taken then.
void letSignalsIn(const struct sigaction (&before)[ChangedSignals]) {
    int i = 0;
    for (int sig : EndingSignals) ::sigaction(sig, &before[i++], nullptr);
    for (int sig : QuietSignals) ::sigaction(sig, &before[i++], nullptr);
    const sig_atomic_t seen = endingSeen;
    endingSeen = 0;
    for (i = 0; i < HeldSignals; ++i) {
        if (seen & (1 << i)) ::raise(EndingSignals[i]);
    }
}

// Ends the file's life and then lets in the signals held meanwhile, which may end the program.
void release(OutputFile* file) {
    struct sigaction before[ChangedSignals];
    for (int i = 0; i < ChangedSignals; ++i) before[i] = file->before[i];
    if (file->folder >= 0) ::close(file->folder);
    delete file;
    letSignalsIn(before);
}

// Whether name in the file's folder is still the new file.
bool stillOurs(const OutputFile& file, const std::string& name) {
    struct stat now;
    return ::fstatat(file.folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(now.st_mode) &&
           now.st_dev == file.device && now.st_ino == file.inode;
}

// Gives up what a failed save left: the new file beside the chosen one, or a file written in place
// that this save created. A new file that cannot be removed is named in leftover.
void removeNewFile(OutputFile& file, FilePath* leftover) {
    if (file.descriptor >= 0) ::close(file.descriptor);
    file.descriptor = -1;
    if (file.replacing) {
        if (file.temporaryName.empty() || !stillOurs(file, file.temporaryName)) return;
        if (::unlinkat(file.folder, file.temporaryName.c_str(), 0) == 0 || errno == ENOENT) return;
        if (leftover != nullptr) {
            leftover->native = (file.folderPath == "/" ? "/" : file.folderPath + "/") + file.temporaryName;
            leftover->shown = cp932::fromUtf8(leftover->native);
        }
        return;
    }
    if (!file.removable) return;
    struct stat now;
    if (::lstat(file.path.c_str(), &now) == 0 && S_ISREG(now.st_mode) && now.st_dev == file.device &&
        now.st_ino == file.inode) {
        ::unlink(file.path.c_str());
    }
}

// Gives the unnamed new file a hidden name beside the chosen one.
bool linkUnnamed(OutputFile& file) {
    const std::string self = "/proc/self/fd/" + std::to_string(file.descriptor);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = hiddenName(file.name);
        if (::linkat(AT_FDCWD, self.c_str(), file.folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            file.temporaryName = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

bool putInPlace(OutputFile& file) {
    if (::fsync(file.descriptor) != 0) return false;
    if (file.unnamed && !linkUnnamed(file)) return false;
    // A rename of someone else's file under our name would put that in place: look before the leap.
    if (!stillOurs(file, file.temporaryName)) return false;
    const int descriptor = file.descriptor;
    file.descriptor = -1;
    // After close fails with EINTR the descriptor is gone on Linux and the data was already synced.
    if (::close(descriptor) != 0 && errno != EINTR) return false;
    if (::renameat(file.folder, file.temporaryName.c_str(), file.folder, file.name.c_str()) != 0) return false;
    file.temporaryName.clear();
    // The new name is in place whatever this says: an error here could undo nothing. A folder that
    // was reached without reading it cannot be synced at all.
    ::fsync(file.folder);
    return true;
}

bool finishInPlace(OutputFile& file) {
    bool ok = true;
    if (::fsync(file.descriptor) != 0) {
        // Devices and pipes may not sync at all; a plain file must.
        ok = !file.regular && (errno == EINVAL || errno == EROFS || errno == ENOTSUP);
    }
    const int descriptor = file.descriptor;
    file.descriptor = -1;
    if (::close(descriptor) != 0 && errno != EINTR) ok = false;
    return ok;
}

}  // namespace

OutputFile* createOutputFile(const FilePath& path) {
    // A name is cut at its first NUL by the system: such a path names some other file.
    if (path.empty() || path.native.find('\0') != std::string::npos) return nullptr;
    auto* file = new OutputFile;
    holdSignals(*file);
    file->path = path.native;
    if (!openFor(*file, path.native)) {
        release(file);
        return nullptr;
    }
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

bool finishOutputFile(OutputFile* file, FilePath* leftover) {
    if (leftover != nullptr) *leftover = FilePath{};
    if (file == nullptr) return false;
    const bool ok = file->replacing ? putInPlace(*file) : finishInPlace(*file);
    if (!ok) removeNewFile(*file, leftover);
    release(file);
    return ok;
}

void abandonOutputFile(OutputFile* file, FilePath* leftover) {
    if (leftover != nullptr) *leftover = FilePath{};
    if (file == nullptr) return;
    removeNewFile(*file, leftover);
    release(file);
}

}  // namespace platform
