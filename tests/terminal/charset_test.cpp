// Code page 932 text towards a terminal's character set: one replacement for each character it cannot show.
#include <gtest/gtest.h>

#include <string>

#include "platform/cp932/convert.h"

namespace {

// Both strings hold raw bytes, cp932 in code page 932 and expected in the target charset. A plain
// literal ends at its first NUL, so an expected value with a zero byte needs the constructor that
// takes a length.
struct Case {
    const char* what;
    std::string cp932;
    std::string expected;
};


// N is deduced from the array, so a case can be added without keeping a count. EXPECT_EQ lets the
// remaining cases run after a mismatch.
template <std::size_t N>
void expectEach(const char* charset, const Case (&cases)[N]) {
    for (const Case& c : cases) {
        EXPECT_EQ(cp932::toCharset(c.cp932, charset), c.expected) << charset << ": " << c.what;
    }
}

// An unassigned pair is used up whole, so 85 40 41 gives "?A", but 82 before 7F is replaced alone
// and 7F is kept.
TEST(TerminalCharset, WhatLatin1CannotShowIsTransliteratedElseOneQuestionMarkEach) {
    const Case cases[] = {
        {"two kanji", "\x8C\x76\x8E\x5A", "??"},
        {"the labels of the time lines", "\x82\x6B\x82\x73\x8E\x9E\x8A\xD4 \x82\x64\x82\x6C \x82\x70\x82\x6F",
         "LT?? EM QP"},
        {"full-width digits, a colon and a bar", "\x82\x4F\x82\x58\x81\x46\x81\x62", "09:|"},
        {"the input box's title", "n ! \x82\xCC\x8C\x76\x8E\x5A", "n ! ???"},
        {"a half-width katakana", "\xB1x", "?x"},
        {"double-byte characters Latin-1 has", "\x81\x7E\x81\x8B", "\xD7\xB0"},
        {"a pair code page 932 leaves unassigned", "\x85\x40" "A", "?A"},
        {"a lead byte before a byte that is no trail byte", "\x82\x7F", "?\x7F"},
        {"a lead byte at the very end", "x\x81", "x?"},
    };
    expectEach("ISO-8859-1", cases);
}

TEST(TerminalCharset, UnicodeFormsGetTheReplacementCharacter) {
    const Case cases[] = {
        {"a kanji", "\x8C\x76", std::string("\x08\x8A", 2)},
        {"a pair code page 932 leaves unassigned", "\x85\x40" "A", std::string("\xFD\xFF" "A\0", 4)},
        {"a lead byte at the very end", "\x81", "\xFD\xFF"},
    };
    expectEach("UTF-16LE", cases);
    // The literal is split because a hex escape would otherwise take the following A as another
    // digit.
    EXPECT_EQ(cp932::toUtf8("\x85\x40" "A\x8C\x76"), "\xEF\xBF\xBD" "A\xE8\xA8\x88");
}

TEST(TerminalCharset, WithoutAConverterOnlyAsciiPassesAndEachOtherCharacterIsOneQuestionMark) {
    const Case cases[] = {
        {"two kanji", "\x8C\x76\x8E\x5A", "??"},
        {"kanji among ASCII", "[n ! \x82\xCC\x8C\x76\x8E\x5A]", "[n ! ???]"},
        {"a half-width katakana", "\xB1x", "?x"},
        {"a pair code page 932 leaves unassigned", "\x85\x40" "A", "?A"},
        {"a lead byte at the very end", "x\x81", "x?"},
    };
    expectEach("NO-SUCH-CHARSET", cases);
}

}  // namespace
