// Conversions between code page 932 and UTF-8 (or another character set) through iconv.
#include "platform/cp932/convert.h"

#include <iconv.h>

#include <cerrno>
#include <cwchar>
#include <string>

namespace cp932 {
namespace {

const iconv_t NoConverter = reinterpret_cast<iconv_t>(-1);
const char Question[] = "?";
const char ReplacementUtf8[] = "\xEF\xBF\xBD";  // U+FFFD

// The text being converted, so that what cannot be converted is skipped a whole character at a time.
enum class Source { Cp932, Utf8, Locale };

// Bytes of the character at text[0] (size > 0), at least one.
std::size_t characterLength(const char* text, std::size_t size, Source source) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    switch (source) {
        case Source::Cp932: {
            // A lead byte with a trail byte after it is one character, known to code page 932 or not.
            const bool lead = (byte(0) >= 0x81 && byte(0) <= 0x9F) || (byte(0) >= 0xE0 && byte(0) <= 0xFC);
            const bool trail = size > 1 && byte(1) >= 0x40 && byte(1) <= 0xFC && byte(1) != 0x7F;
            return lead && trail ? 2 : 1;
        }
        case Source::Utf8: {
            std::size_t n = 1;
            while (n < size && (byte(n) & 0xC0) == 0x80) ++n;
            return n;
        }
        case Source::Locale: {
            std::mbstate_t state{};
            const std::size_t n = std::mbrlen(text, size, &state);
            return n == 0 || n > size ? 1 : n;
        }
    }
    return 1;
}

// The two converters are opened at their first use, at start-up, and kept: opening one later may
// fail when the run has taken the memory, and the texts must still come out right.
iconv_t converter(bool toUtf8) {
    static const iconv_t toUtf8Converter = iconv_open("UTF-8", "CP932");
    static const iconv_t fromUtf8Converter = iconv_open("CP932", "UTF-8");
    return toUtf8 ? toUtf8Converter : fromUtf8Converter;
}

// Converts what it can through cd; for each character the target cannot take (or the source does
// not hold validly), appends replacement once and goes on after the whole character.
std::string convertWith(iconv_t cd, std::string_view text, std::string_view replacement, Source source) {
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
        const std::size_t skip = characterLength(in, inLeft, source);
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

// Without a converter only ASCII passes, so no foreign byte reaches the other side unconverted;
// every other character becomes one replacement.
std::string asciiOnly(std::string_view text, std::string_view replacement, Source source) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            out += text[i++];
            continue;
        }
        out += replacement;
        i += characterLength(text.data() + i, text.size() - i, source);
    }
    return out;
}

std::string convert(std::string_view text, bool toUtf8, std::string_view replacement) {
    const iconv_t cd = converter(toUtf8);
    const Source source = toUtf8 ? Source::Cp932 : Source::Utf8;
    return cd == NoConverter ? asciiOnly(text, replacement, source) : convertWith(cd, text, replacement, source);
}

// U+FFFD in charset where it has it (any Unicode form), else "?". Kept for the charset asked last,
// as the terminal asks for one charset row after row.
const std::string& replacementIn(const char* charset) {
    static std::string askedFor;
    static std::string replacement;
    if (!replacement.empty() && askedFor == charset) return replacement;
    askedFor = charset;
    replacement = Question;
    const iconv_t probe = iconv_open(charset, "UTF-8");
    if (probe == NoConverter) return replacement;
    std::string asUtf8 = ReplacementUtf8;
    char* in = asUtf8.data();
    std::size_t inLeft = asUtf8.size();
    char buffer[16];
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    if (iconv(probe, &in, &inLeft, &outPtr, &outLeft) == 0 && inLeft == 0 && outPtr > buffer) {
        replacement.assign(buffer, static_cast<std::size_t>(outPtr - buffer));
    }
    iconv_close(probe);
    return replacement;
}

// A converter for a character set other than UTF-8, opened for the one call.
std::string convertOnce(std::string_view text, const char* to, const char* from, Source source,
                        std::string_view replacement) {
    const iconv_t cd = iconv_open(to, from);
    if (cd == NoConverter) return asciiOnly(text, Question, source);
    std::string out = convertWith(cd, text, replacement, source);
    iconv_close(cd);
    return out;
}

}  // namespace

std::string toUtf8(std::string_view text) { return convert(text, true, ReplacementUtf8); }
std::string fromUtf8(std::string_view text) { return convert(text, false, Question); }
std::string toCharset(std::string_view text, const char* charset) {
    // Transliterated where iconv knows a form the charset has (ＬＴ as LT): a terminal without the
    // full-width letters then still tells the four time lines apart.
    const std::string transliterating = std::string(charset) + "//TRANSLIT";
    return convertOnce(text, transliterating.c_str(), "CP932", Source::Cp932, replacementIn(charset));
}
std::string fromCharset(std::string_view text, const char* charset) {
    return convertOnce(text, "CP932", charset, Source::Locale, Question);
}

}  // namespace cp932
