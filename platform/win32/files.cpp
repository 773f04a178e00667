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

// How the result reaches the chosen name.
enum class Placing {
    Replace,  // a new file of its own beside it, put in its place in one step at the end
    InPlace,  // the chosen name itself: a device, a pipe, or a file in a folder that takes no new one
};

struct OutputFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
    // The file being replaced, held so that no other program writes it meanwhile (others may read it).
    HANDLE held = INVALID_HANDLE_VALUE;
    Placing placing = Placing::Replace;
    bool onDisk = false;   // only a disk file is flushed or removed, never a device or a pipe
    bool existed = false;  // a file is replaced: it keeps its attributes
    DWORD attributes = 0;
    bool failed = false;
    wchar_t path[LongestPath] = {};     // the chosen file, as the system opens it
    wchar_t written[LongestPath] = {};  // the file being written: the new one beside it, or path itself
};

namespace {

// The result file is opened after the run, when nothing more is allocated: the one file open at a
// time lives here, and the core's own large buffer gathers what reaches writeOutputFile.
struct FileState {
    OutputFile file;
    bool inUse = false;
    unsigned sequence = 0;  // makes the names of new files beside the chosen one unique
};
FileState files;

// The classic Win32 path limit, which the save dialog and every other program keep to: a longer
// path is refused as one that cannot be opened.
constexpr std::size_t LongestChosenPath = MAX_PATH - 1;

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

// The chosen path in the system's form, or false for one that names no file: empty, too long, or
// with a NUL inside (Win32 would stop reading it there and open another file).
bool chosenPath(const FilePath& path, wchar_t* out) {
    if (path.native.empty() || path.native.size() > LongestChosenPath * 4) return false;
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.native.data(),
                                           static_cast<int>(path.native.size()), out, LongestPath - 1);
    if (length <= 0 || static_cast<std::size_t>(length) > LongestChosenPath) return false;
    out[length] = L'\0';
    return wcslen(out) == static_cast<std::size_t>(length);
}

// A name of its own for the new file, hidden, beside the chosen one: the chosen path's folder
// part, then "~result-" with this process and a count. Past the classic path limit the name
// takes the "\\?\" form, which has none. False when there is no such folder part.
bool besideChosen(const wchar_t* chosen, wchar_t* out) {
    wchar_t full[LongestPath];
    wchar_t* namePart = nullptr;
    const DWORD length = GetFullPathNameW(chosen, LongestPath, full, &namePart);
    if (length == 0 || length >= LongestPath || namePart == nullptr || namePart == full) return false;
    *namePart = L'\0';
    wchar_t name[64];
    swprintf(name, 64, L"~result-%lx-%x.tmp", static_cast<unsigned long>(GetCurrentProcessId()), ++files.sequence);
    const std::size_t folder = wcslen(full), own = wcslen(name);
    const bool alreadyLong = wcsncmp(full, L"\\\\?\\", 4) == 0;
    const bool unc = !alreadyLong && wcsncmp(full, L"\\\\", 2) == 0;
    const bool needsLong = !alreadyLong && folder + own >= MAX_PATH;
    const wchar_t* prefix = !needsLong ? L"" : unc ? L"\\\\?\\UNC" : L"\\\\?\\";
    const wchar_t* rest = needsLong && unc ? full + 1 : full;  // "\\server" becomes "\\?\UNC\server"
    return swprintf(out, LongestPath, L"%ls%ls%ls", prefix, rest, name) > 0;
}

// Removes a disk file that holds no whole result; names it in leftover when it stays.
void removeWritten(OutputFile* file, FilePath* leftover) {
    if (!file->onDisk || DeleteFileW(file->written)) return;
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return;
    if (leftover != nullptr) {
        const wchar_t* name = file->written;
        if (wcsncmp(name, L"\\\\?\\UNC\\", 8) == 0) {
            *leftover = {"\\" + win32text::toUtf8(name + 7), "\\" + win32text::toCp932(name + 7)};
            return;
        }
        if (wcsncmp(name, L"\\\\?\\", 4) == 0) name += 4;
        *leftover = {win32text::toUtf8(name), win32text::toCp932(name)};
    }
}

void release(OutputFile* file) {
    if (file->held != INVALID_HANDLE_VALUE) CloseHandle(file->held);
    file->held = INVALID_HANDLE_VALUE;
    file->handle = INVALID_HANDLE_VALUE;
    files.inUse = false;
}

// Puts the finished new file in place of the chosen one in one step: a rename over it. (Wine's
// ReplaceFileW moves the old file aside first, so that for a moment the name holds nothing.)
bool putInPlace(OutputFile* file) {
    // The old file is let go only now, and only so that it can be replaced.
    if (file->held != INVALID_HANDLE_VALUE) CloseHandle(file->held);
    file->held = INVALID_HANDLE_VALUE;
    return MoveFileExW(file->written, file->path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// The chosen name itself is written, through the handle it was opened with.
OutputFile* writtenInPlace(OutputFile* file, HANDLE handle) {
    file->placing = Placing::InPlace;
    file->handle = handle;
    file->held = INVALID_HANDLE_VALUE;
    wcscpy(file->written, file->path);
    files.inUse = true;
    return file;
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

// The Windows folder and everything in it (System32 among them): a program started there by a
// shortcut without a working folder, or as administrator, may write there, but no result belongs there.
bool isSystemFolder(const std::wstring& folder) {
    wchar_t windows[MAX_PATH] = {}, full[LongestPath] = {};
    const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || folder.empty()) return false;
    const DWORD fullLength = GetFullPathNameW(folder.c_str(), LongestPath, full, nullptr);
    if (fullLength == 0 || fullLength >= LongestPath) return false;
    // Case-insensitive, as the file system compares names; a trailing separator on either side.
    std::wstring base(windows, length), inside(full, fullLength);
    while (!base.empty() && base.back() == L'\\') base.pop_back();
    while (!inside.empty() && inside.back() == L'\\') inside.pop_back();
    if (inside.size() < base.size()) return false;
    if (CompareStringOrdinal(inside.c_str(), static_cast<int>(base.size()), base.c_str(), static_cast<int>(base.size()),
                             TRUE) != CSTR_EQUAL)
        return false;
    return inside.size() == base.size() || inside[base.size()] == L'\\';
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
    if (!isSystemFolder(current) && mayCreateIn(current)) return folderPath(current);
    const std::wstring documents = knownFolder(FOLDERID_Documents);
    if (mayCreateIn(documents)) return folderPath(documents);
    const std::wstring home = knownFolder(FOLDERID_Profile);
    if (!home.empty()) return folderPath(home);
    // Nothing better: the dialog opens where the program was started, and a failed save asks again.
    return current.empty() ? FilePath{} : folderPath(current);
}

char pathSeparator() { return '\\'; }

OutputFile* createOutputFile(const FilePath& path) {
    if (files.inUse) return nullptr;
    OutputFile* file = &files.file;
    if (!chosenPath(path, file->path)) return nullptr;
    file->failed = false;
    file->existed = false;
    file->attributes = 0;
    // What is there already, opened as it will be written (which nothing else may do meanwhile):
    // a device or a pipe is written in place; a disk file is only looked at, and stays as it is.
    HANDLE there = CreateFileW(file->path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (there == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND) return nullptr;
    if (there != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        file->onDisk = GetFileType(there) == FILE_TYPE_DISK;
        if (!file->onDisk) return writtenInPlace(file, there);
        if (!GetFileInformationByHandle(there, &info)) {
            CloseHandle(there);
            return nullptr;
        }
        file->existed = true;
        file->attributes = info.dwFileAttributes;
    }
    // The new text goes to a new hidden file beside the chosen one; the chosen name keeps what it
    // holds until finishOutputFile puts the whole new file there.
    file->placing = Placing::Replace;
    file->onDisk = true;
    file->handle = INVALID_HANDLE_VALUE;
    file->held = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file->handle == INVALID_HANDLE_VALUE; ++attempt) {
        if (!besideChosen(file->path, file->written)) break;
        file->handle = CreateFileW(file->written, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (file->handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file->handle == INVALID_HANDLE_VALUE) {
        // A folder that takes no new file, with a file in it that may be written: in place, cut to
        // length 0, as the one way left.
        if (there == INVALID_HANDLE_VALUE) return nullptr;
        if (SetFilePointer(there, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER || !SetEndOfFile(there)) {
            CloseHandle(there);
            return nullptr;
        }
        return writtenInPlace(file, there);
    }
    file->held = there;
    files.inUse = true;
    return file;
}

bool writeOutputFile(OutputFile* file, const char* data, std::size_t size) {
    if (file == nullptr || file->failed) return false;
    if (!writeAll(file->handle, data, size)) file->failed = true;
    return !file->failed;
}

bool finishOutputFile(OutputFile* file, FilePath* leftover) {
    if (leftover != nullptr) *leftover = {};
    if (file == nullptr) return false;
    bool ok = !file->failed;
    // Only a disk file is flushed: on a pipe FlushFileBuffers waits for the reader.
    if (ok && file->onDisk) ok = FlushFileBuffers(file->handle) != 0;
    if (ok && file->placing == Placing::Replace) {
        // The attributes the chosen name is to have: the old file's, or a new file's. Best effort:
        // a file system that keeps no attributes still takes the file.
        constexpr DWORD Settable = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                   FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_TEMPORARY;
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = file->existed ? file->attributes & Settable : FILE_ATTRIBUTE_ARCHIVE;
        if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(file->handle, FileBasicInfo, &basic, sizeof basic);
    }
    if (CloseHandle(file->handle) == 0) ok = false;
    if (ok && file->placing == Placing::Replace) ok = putInPlace(file);
    if (!ok) removeWritten(file, leftover);
    release(file);
    return ok;
}

void abandonOutputFile(OutputFile* file, FilePath* leftover) {
    if (leftover != nullptr) *leftover = {};
    if (file == nullptr) return;
    CloseHandle(file->handle);
    removeWritten(file, leftover);
    release(file);
}

}  // namespace platform
