// The folder the save dialog proposes and the result file on Win32: UTF-16 paths, buffered checked writes.
#include <windows.h>
// After windows.h: the known folders need its types.
#include <knownfolders.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/wide_text.h"

namespace platform {

struct OutputFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring path;
    std::vector<char> buffer;
    bool failed = false;
};

namespace {

constexpr std::size_t BufferSize = 64 * 1024;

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

bool flushBuffer(OutputFile* file) {
    if (!file->buffer.empty()) {
        if (!writeAll(file->handle, file->buffer.data(), file->buffer.size())) file->failed = true;
        file->buffer.clear();
    }
    return !file->failed;
}

// Closes the handle; a disk file is removed (a device or pipe has nothing to remove).
void closeAndRemove(OutputFile* file) {
    const bool onDisk = GetFileType(file->handle) == FILE_TYPE_DISK;
    CloseHandle(file->handle);
    if (onDisk) DeleteFileW(file->path.c_str());
    delete file;
}

}  // namespace

namespace {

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
    if (path.native.empty()) return nullptr;
    auto* file = new OutputFile;
    file->path = win32text::fromUtf8(path.native);
    file->handle = CreateFileW(file->path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file->handle == INVALID_HANDLE_VALUE) {
        delete file;
        return nullptr;
    }
    file->buffer.reserve(BufferSize);
    return file;
}

bool writeOutputFile(OutputFile* file, const char* data, std::size_t size) {
    if (file == nullptr || file->failed) return false;
    if (file->buffer.size() + size > BufferSize && !flushBuffer(file)) return false;
    if (size >= BufferSize) {
        if (!writeAll(file->handle, data, size)) file->failed = true;
        return !file->failed;
    }
    file->buffer.insert(file->buffer.end(), data, data + size);
    return true;
}

bool finishOutputFile(OutputFile* file) {
    if (file == nullptr) return false;
    const bool onDisk = GetFileType(file->handle) == FILE_TYPE_DISK;
    bool ok = flushBuffer(file);
    // Only a disk file is flushed: on a pipe FlushFileBuffers waits for the reader.
    if (ok && onDisk) ok = FlushFileBuffers(file->handle) != 0;
    if (!CloseHandle(file->handle)) ok = false;
    if (!ok && onDisk) DeleteFileW(file->path.c_str());
    delete file;
    return ok;
}

void abandonOutputFile(OutputFile* file) {
    if (file != nullptr) closeAndRemove(file);
}

}  // namespace platform
