// Conversions between code page 932 and UTF-8 (or another character set) through iconv.
#include "platform/cp932/convert.h"

#include <iconv.h>

#include <cerrno>

namespace cp932 {
namespace {

const iconv_t NoConverter = reinterpret_cast<iconv_t>(-1);

// The two converters are opened at their first use, at start-up, and kept: opening one later may
// fail when the run has taken the memory, and the texts must still come out right.
iconv_t converter(bool toUtf8) {
    static const iconv_t toUtf8Converter = iconv_open("UTF-8", "CP932");
    static const iconv_t fromUtf8Converter = iconv_open("CP932", "UTF-8");
    return toUtf8 ? toUtf8Converter : fromUtf8Converter;
}

// Converts what it can through cd; on a byte sequence the target cannot take, appends replacement
// and skips one input byte (one whole character when the source is UTF-8).
std::string convertWith(iconv_t cd, std::string_view text, std::string_view replacement, bool fromUtf8Source) {
    std::string out;
    out.reserve(text.size() * 2);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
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
        if (fromUtf8Source) {
            while (skip < inLeft && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80) ++skip;
        }
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

// Without a converter only ASCII passes, so no foreign byte reaches the other side unconverted.
std::string asciiOnly(std::string_view text, std::string_view replacement, bool fromUtf8Source) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            out += text[i];
            continue;
        }
        out += replacement;
        while (fromUtf8Source && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) ++i;
    }
    return out;
}

std::string convert(std::string_view text, bool toUtf8, std::string_view replacement) {
    const iconv_t cd = converter(toUtf8);
    return cd == NoConverter ? asciiOnly(text, replacement, !toUtf8) : convertWith(cd, text, replacement, !toUtf8);
}

// A converter for a character set other than UTF-8, opened for the one call.
std::string convertOnce(std::string_view text, const char* to, const char* from) {
    const iconv_t cd = iconv_open(to, from);
    if (cd == NoConverter) return asciiOnly(text, "?", false);
    std::string out = convertWith(cd, text, "?", false);
    iconv_close(cd);
    return out;
}

}  // namespace

std::string toUtf8(std::string_view text) { return convert(text, true, "\xEF\xBF\xBD"); }
std::string fromUtf8(std::string_view text) { return convert(text, false, "?"); }
std::string toCharset(std::string_view text, const char* charset) { return convertOnce(text, charset, "CP932"); }
std::string fromCharset(std::string_view text, const char* charset) { return convertOnce(text, "CP932", charset); }

}  // namespace cp932
