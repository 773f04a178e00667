// Test helper run under wine beside a program: prints every visible top-level window of other
// processes with its geometry, style and child controls, one JSON object per line, in UTF-8.
// With an .exe path it prints that program's version strings, icon images and manifest instead;
// with --post CLASS TITLE MESSAGE WPARAM (numbers in decimal; an empty TITLE takes any) it posts
// that message to the window, which needs no answer from a program that is held still.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// Runs in one of two modes chosen by the command line. Without an argument it prints one line of
// system metrics, then walks the top-level windows, and for each one it keeps, builds a whole JSON
// line in a string that the child callback extends through a pointer before it is printed. With a
// path it reads the program's resources and prints a single object. Window and resource text
// passes through the same escaping and UTF-8 conversion in both modes.
std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    // The first call only measures. Because the length is passed explicitly, no terminating null
    // is counted or written.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr);
    return out;
}

// Returns the text as a quoted JSON string. It escapes after the conversion to UTF-8, so
// multi-byte characters pass through unchanged.
std::string json(const std::wstring& text) {
    std::string out = "\"";
    for (const char c : utf8(text)) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the control
        // character test below without this cast.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The control's own text (WM_GETTEXT crosses processes), not a cached caption.
std::wstring textOf(HWND window) {
    wchar_t buffer[4096] = {};
    DWORD_PTR copied = 0;
    // The timeout of 2000 ms keeps an unresponsive window from blocking the probe; copied then
    // stays 0 and the text is empty. The 4096 includes the terminating null, so longer text is cut
    // at 4095 characters.
    SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 2000, &copied);
    return std::wstring(buffer, copied);
}

std::wstring classOf(HWND window) {
    wchar_t buffer[256] = {};
    const int length = GetClassNameW(window, buffer, 256);
    return std::wstring(buffer, static_cast<std::size_t>(length > 0 ? length : 0));
}

std::string rectJson(const RECT& r) {
    return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + "]";
}

// Returns the members without surrounding braces, so that callers can add their own before or
// after them. The outer rectangle is in screen coordinates, while the client one starts at 0,0.
std::string describe(HWND window) {
    RECT outer{}, client{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    return "\"class\":" + json(classOf(window)) + ",\"text\":" + json(textOf(window)) +
           ",\"rect\":" + rectJson(outer) + ",\"client\":" + rectJson(client) +
           ",\"style\":" + std::to_string(GetWindowLongW(window, GWL_STYLE)) +
           ",\"exstyle\":" + std::to_string(GetWindowLongW(window, GWL_EXSTYLE)) +
           ",\"id\":" + std::to_string(GetDlgCtrlID(window)) +
           ",\"enabled\":" + (IsWindowEnabled(window) ? "true" : "false");
}

BOOL CALLBACK childLine(HWND child, LPARAM out) {
    auto* line = reinterpret_cast<std::string*>(out);
    // The line ends in '[' only before the first child; after that it ends in '}', so a comma is
    // due.
    if (line->back() != '[') *line += ",";
    *line += "{" + describe(child) + "}";
    return TRUE;
}

BOOL CALLBACK topLevelLine(HWND window, LPARAM) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // Returning TRUE skips this window but keeps the enumeration going.
    if (process == GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
    std::string line = "{\"window\":true,\"pid\":" + std::to_string(process) + "," + describe(window) +
                       ",\"children\":[";
    // The call returns only after the last callback, so the pointer to the local string stays
    // valid. It also visits nested descendants, which all land in this one flat array.
    EnumChildWindows(window, childLine, reinterpret_cast<LPARAM>(&line));
    line += "]}";
    std::printf("%s\n", line.c_str());
    return TRUE;
}

// Yields an empty string when the file has no version data or lacks the named entry.
std::wstring versionString(const std::wstring& path, const wchar_t* name) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return {};
    std::string data(size, '\0');
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return {};
    struct Translation {
        WORD language, codePage;
    }* translation = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
        length < sizeof(Translation))
        return {};
    wchar_t key[128];
    // Only the first translation listed is used. Language 0x0409 with code page 0x04b0 gives
    // \StringFileInfo\040904b0\ProductName.
    swprintf(key, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language, translation->codePage, name);
    wchar_t* value = nullptr;
    if (!VerQueryValueW(data.data(), key, reinterpret_cast<void**>(&value), &length) || length == 0) return {};
    // The length counts the terminating null, which is dropped here.
    return std::wstring(value, length - 1);
}

// The images of icon group 1: width, height and bits per pixel of each.
std::string iconImages(HMODULE module) {
    std::string out = "[";
    HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
    if (group == nullptr) return out + "]";
    const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(module, group)));
    const WORD count = *reinterpret_cast<const WORD*>(bytes + 4);
    for (WORD i = 0; i < count; ++i) {
        // Entries are 14 bytes each after a 6-byte header, so the third one starts at offset 34.
        const BYTE* entry = bytes + 6 + 14 * i;  // GRPICONDIRENTRY
        // A single byte cannot hold 256, so the format stores it as 0.
        const int width = entry[0] == 0 ? 256 : entry[0];
        const int height = entry[1] == 0 ? 256 : entry[1];
        const WORD bits = *reinterpret_cast<const WORD*>(entry + 6);
        if (i > 0) out += ",";
        out += "[" + std::to_string(width) + "," + std::to_string(height) + "," + std::to_string(bits) + "]";
    }
    return out + "]";
}

int describeProgram(const std::wstring& path) {
    // Loaded as data, the program's code does not run. A failed load becomes exit code 1.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) return 1;
    std::wstring manifest;
    if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
        const auto* text = static_cast<const char*>(LockResource(LoadResource(module, found)));
        const DWORD size = SizeofResource(module, found);
        // Each byte is widened to one wchar_t so that json() can take the result.
        manifest.assign(text, text + size);  // ASCII
    }
    std::printf("{\"product\":%s,\"version\":%s,\"file_version\":%s,\"company\":%s,\"copyright\":%s,"
                "\"icons\":%s,\"manifest\":%s}\n",
                json(versionString(path, L"ProductName")).c_str(), json(versionString(path, L"ProductVersion")).c_str(),
                json(versionString(path, L"FileVersion")).c_str(), json(versionString(path, L"CompanyName")).c_str(),
                json(versionString(path, L"LegalCopyright")).c_str(), iconImages(module).c_str(), json(manifest).c_str());
    // The icon data is read from the mapped module, so it must stay loaded until the line is
    // printed.
    FreeLibrary(module);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc > 5 && std::wcscmp(argv[1], L"--post") == 0) {
        HWND window = FindWindowW(argv[2], argv[3][0] != L'\0' ? argv[3] : nullptr);
        const auto message = static_cast<UINT>(std::wcstoul(argv[4], nullptr, 10));
        const auto wParam = static_cast<WPARAM>(std::wcstoul(argv[5], nullptr, 10));
        return window != nullptr && PostMessageW(window, message, wParam, 0) ? 0 : 1;
    }
    if (argc > 1) return describeProgram(argv[1]);
    std::printf("{\"acp\":%u,\"caption\":%d,\"frame\":[%d,%d],\"button\":[%d,%d]}\n", GetACP(),
                GetSystemMetrics(SM_CYCAPTION), GetSystemMetrics(SM_CXSIZEFRAME), GetSystemMetrics(SM_CYSIZEFRAME),
                GetSystemMetrics(SM_CXSIZE), GetSystemMetrics(SM_CYSIZE));
    EnumWindows(topLevelLine, 0);
    std::fflush(stdout);
    return 0;
}
