// Conversions between code page 932, UTF-8 and UTF-16 with the system's own tables.
#include "platform/win32/wide_text.h"

#include <windows.h>

namespace win32text {
namespace {

// Asks for the length first: with a null buffer the call returns the UTF-16 units needed, and a
// second call fills a string of that size. Since the byte count is passed explicitly, no
// terminator is counted or written. Empty text returns early because the API treats a zero length
// as an error; a failed measurement gives an empty string.
std::wstring toWide(UINT codePage, std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), length);
    return wide;
}

// Both calls must get the same flags and fallback, or the measured length might not fit the bytes
// written.
std::string fromWide(UINT codePage, DWORD flags, const char* fallback, std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(codePage, flags, text.data(), size, nullptr, 0, fallback, nullptr);
    std::string bytes(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) WideCharToMultiByte(codePage, flags, text.data(), size, bytes.data(), length, fallback, nullptr);
    return bytes;
}

}  // namespace

std::wstring fromCp932(std::string_view text) { return toWide(932, text); }
std::string toCp932(std::wstring_view text) { return fromWide(932, WC_NO_BEST_FIT_CHARS, "?", text); }
std::wstring fromUtf8(std::string_view text) { return toWide(CP_UTF8, text); }
// For CP_UTF8 the API fails if a fallback character is passed, hence nullptr.
std::string toUtf8(std::wstring_view text) { return fromWide(CP_UTF8, 0, nullptr, text); }

std::wstring displayText(std::string_view cp932Text) {
    const std::wstring wide = fromCp932(cp932Text);
    std::wstring shown;
    shown.reserve(wide.size() + 16);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        shown += wide[i];
        // "a\rb" becomes "a\r\nb" and a CR at the very end gains its LF, while an existing CR LF
        // passes unchanged.
        if (wide[i] == L'\r' && (i + 1 == wide.size() || wide[i + 1] != L'\n')) shown += L'\n';
    }
    return shown;
}

}  // namespace win32text
