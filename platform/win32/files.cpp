// The folder the save dialog proposes and the result file on Win32: UTF-16 paths, checked writes, nothing allocated.
#include <windows.h>
// After windows.h: the known folders need its types.
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "platform/platform.h"
#include "platform/win32/wide_text.h"

namespace platform {

// The longest path Win32 takes, with its terminating zero.
constexpr int LongestPath = 32768;

struct OutputFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool onDisk = false;  // only a disk file is flushed or removed, never a device or a pipe
    bool failed = false;
    wchar_t path[LongestPath] = {};
};

namespace {

// The result file is opened after the run, when nothing more is allocated: the one file open at a
// time lives here, and the core's own large buffer gathers what reaches writeOutputFile.
struct FileState {
    OutputFile file;
    bool inUse = false;
};
FileState files;

bool writeAll(HANDLE handle, const char* data, std::size_t size) {
    while (size > 0) {
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(handle, data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

// Closes the handle; a disk file is removed when asked to.
bool closeFile(OutputFile* file, bool remove) {
    const bool closed = CloseHandle(file->handle) != 0;
    if (remove && file->onDisk) DeleteFileW(file->path);
    file->handle = INVALID_HANDLE_VALUE;
    files.inUse = false;
    return closed;
}

std::wstring currentDirectory() {
    DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return {};
    std::wstring folder(size, L'\0');
    size = GetCurrentDirectoryW(size, folder.data());
    if (size == 0 || size >= folder.size()) return {};
    folder.resize(size);
    return folder;
}

// Whether this user may create a file there (its rights, a read-only medium, Program Files alike),
// tried with a file that the system removes when it is closed, even if the process dies first.
bool mayCreateIn(const std::wstring& folder) {
    if (folder.empty()) return false;
    std::wstring probe = folder;
    if (probe.back() != L'\\' && probe.back() != L'/') probe += L'\\';
    probe += L"~write-check-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    const HANDLE handle = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                                      nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    CloseHandle(handle);
    return true;
}

std::wstring knownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path != nullptr) folder = path;
    CoTaskMemFree(path);
    return folder;
}

FilePath folderPath(const std::wstring& folder) { return {win32text::toUtf8(folder), win32text::toCp932(folder)}; }

}  // namespace

FilePath proposedFolder() {
    const std::wstring current = currentDirectory();
    if (mayCreateIn(current)) return folderPath(current);
    const std::wstring documents = knownFolder(FOLDERID_Documents);
    if (mayCreateIn(documents)) return folderPath(documents);
    const std::wstring home = knownFolder(FOLDERID_Profile);
    if (!home.empty()) return folderPath(home);
    // Nothing better: the dialog opens where the program was started, and a failed save asks again.
    return current.empty() ? FilePath{} : folderPath(current);
}

char pathSeparator() { return '\\'; }

OutputFile* createOutputFile(const FilePath& path) {
    if (path.native.empty() || files.inUse || path.native.size() >= static_cast<std::size_t>(LongestPath)) return nullptr;
    OutputFile* file = &files.file;
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.native.data(),
                                           static_cast<int>(path.native.size()), file->path, LongestPath - 1);
    if (length <= 0) return nullptr;
    file->path[length] = L'\0';
    file->handle = CreateFileW(file->path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file->handle == INVALID_HANDLE_VALUE) return nullptr;
    file->onDisk = GetFileType(file->handle) == FILE_TYPE_DISK;
    file->failed = false;
    files.inUse = true;
    return file;
}

bool writeOutputFile(OutputFile* file, const char* data, std::size_t size) {
    if (file == nullptr || file->failed) return false;
    if (!writeAll(file->handle, data, size)) file->failed = true;
    return !file->failed;
}

bool finishOutputFile(OutputFile* file, FilePath* /*leftover*/) {
    if (file == nullptr) return false;
    bool ok = !file->failed;
    // Only a disk file is flushed: on a pipe FlushFileBuffers waits for the reader.
    if (ok && file->onDisk) ok = FlushFileBuffers(file->handle) != 0;
    if (!closeFile(file, !ok)) {
        ok = false;
        if (file->onDisk) DeleteFileW(file->path);
    }
    return ok;
}

void abandonOutputFile(OutputFile* file, FilePath* /*leftover*/) {
    if (file != nullptr) closeFile(file, true);
}

}  // namespace platform
