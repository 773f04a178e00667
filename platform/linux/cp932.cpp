// Conversions between code page 932 and UTF-8 through iconv.
#include "platform/linux/cp932.h"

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

// Converts what it can; on a byte sequence the target cannot take, appends replacement and
// skips one input byte (one whole character when the source is UTF-8). Without a converter only
// ASCII passes, so no foreign byte ever reaches the other side unconverted.
std::string convert(std::string_view text, bool toUtf8, std::string_view replacement) {
    std::string out;
    out.reserve(text.size() * 2);
    const iconv_t cd = converter(toUtf8);
    if (cd == NoConverter) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto byte = static_cast<unsigned char>(text[i]);
            if (byte < 0x80) {
                out += text[i];
                continue;
            }
            out += replacement;
            while (!toUtf8 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) ++i;
        }
        return out;
    }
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
        if (!toUtf8) {
            while (skip < inLeft && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80) ++skip;
        }
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

}  // namespace

std::string toUtf8(std::string_view text) { return convert(text, true, "\xEF\xBF\xBD"); }
std::string fromUtf8(std::string_view text) { return convert(text, false, "?"); }

}  // namespace cp932
