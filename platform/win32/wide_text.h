// Code page 932, UTF-8 and UTF-16 conversions for the Win32 backend (the *W functions take UTF-16).
#pragma once

#include <string>
#include <string_view>

namespace win32text {

// Code page 932 bytes as UTF-16, the same on every Windows locale.
std::wstring fromCp932(std::string_view text);
// UTF-16 as code page 932; what code page 932 cannot hold becomes "?" (no best-fit look-alikes).
std::string toCp932(std::wstring_view text);
std::wstring fromUtf8(std::string_view text);
std::string toUtf8(std::wstring_view text);
// A lone CR becomes CR LF: the static control and the message box break lines on either.
std::wstring displayText(std::string_view cp932Text);

}  // namespace win32text
