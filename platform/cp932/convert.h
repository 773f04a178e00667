// Code page 932 text to and from UTF-8 or another character set, for the Linux backends.
#pragma once

#include <string>
#include <string_view>

namespace cp932 {

// Each character that cannot be converted becomes one replacement character, however many bytes it
// has; without a converter, that is every character but ASCII.

// Code page 932 bytes as UTF-8; a character that is not valid code page 932 becomes U+FFFD.
std::string toUtf8(std::string_view text);
// UTF-8 as code page 932; what code page 932 cannot hold (or invalid UTF-8) becomes "?".
std::string fromUtf8(std::string_view text);

// The same for the current locale's character set (a terminal's): towards it, what it cannot show
// is transliterated where iconv can (in the current locale: full-width ＬＴ becomes LT), else it
// becomes U+FFFD where the charset has that, else "?"; from it, what code page 932 cannot hold
// becomes "?".
std::string toCharset(std::string_view text, const char* charset);
std::string fromCharset(std::string_view text, const char* charset);

}  // namespace cp932
