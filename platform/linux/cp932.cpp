// Conversions between code page 932 and UTF-8 through iconv.
#include "platform/linux/cp932.h"

#include <iconv.h>

#include <cerrno>

namespace cp932 {
namespace {

// Converts what it can; on a byte sequence the target cannot take, appends replacement and
// skips one input byte (one whole character when the source is UTF-8).
std::string convert(std::string_view text, const char* to, const char* from, std::string_view replacement,
                    bool skipUtf8Character) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);
    std::string out;
    out.reserve(text.size() * 2);
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char buffer[512];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        out += replacement;
        std::size_t skip = 1;
        if (skipUtf8Character) {
            while (skip < inLeft && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80) ++skip;
        }
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

}  // namespace

std::string toUtf8(std::string_view text) { return convert(text, "UTF-8", "CP932", "\xEF\xBF\xBD", false); }
std::string fromUtf8(std::string_view text) { return convert(text, "CP932", "UTF-8", "?", true); }

}  // namespace cp932
