// The console form of the result path: byte widths, whole double-byte characters, both separators.
#include <gtest/gtest.h>

#include <string>

#include "result/output_file.h"

namespace {

struct ShownCase {
    const char* what;
    std::string path;
    char separator;
    std::string shown;
};

TEST(ShownPath, ShortensToFortyThreeBytesKeepingTheFileName) {
    const std::string longName = std::string(36, 'n') + ".txt";  // 40 bytes
    const std::string name39 = std::string(35, 'n') + ".txt";
    const ShownCase cases[] = {
        {"43 bytes stay whole", "/home/user/results/large numbers/abc/42.txt", '/',
         "/home/user/results/large numbers/abc/42.txt"},
        {"44 bytes are cut", "/home/user/results/large numbers/abcd/42.txt", '/',
         "/home/user/results/large numbers/.../42.txt"},
        {"example, Windows form", "D:\\results\\large numbers\\second series\\12345.txt", '\\',
         "D:\\results\\large numbers\\secon...\\12345.txt"},
        {"example, Linux form", "D:/results/large numbers/second series/12345.txt", '/',
         "D:/results/large numbers/secon.../12345.txt"},
        {"either separator ends the folder", "D:\\results\\large numbers\\second series/12345.txt", '\\',
         "D:\\results\\large numbers\\secon...\\12345.txt"},
        {"file name of 39 bytes", "/srv/a/" + name39, '/', ".../" + name39},
        {"file name over 39 bytes", "/srv/a/" + longName, '/', ".../" + longName},
        {"no separator at all", std::string(44, 'x'), '\\', "...\\" + std::string(44, 'x')},
        // Double-byte characters count two bytes each: 29 bytes of folder, then the cut mark.
        {"double-byte folders", "/home/ユーザー/計算結果の保存先/第二系列/123456.txt", '/',
         "/home/ユーザー/計算結果の保存.../123456.txt"},
        // 30 bytes would end inside 先: one byte less, 42 in all.
        {"no half character", "/home/ユーザー/計算結果の保存先/第二系列/12345.txt", '/',
         "/home/ユーザー/計算結果の保存.../12345.txt"},
        // 表 ends in the byte of "\\": the file name is all of 計算結果表.txt, not ".txt".
        {"second byte 0x5C in the name", "C:\\データ\\長いフォルダの名前です\\計算結果表.txt", '\\',
         "C:\\データ\\長いフォルダの...\\計算結果表.txt"},
        // 24 bytes would end between the two bytes of 表: 23 are kept.
        {"cut before a character ending in 0x5C", "C:\\表示\\ソフト能力\\予定表十能ソ表\\abcdefghijk.txt", '\\',
         "C:\\表示\\ソフト能力\\予定...\\abcdefghijk.txt"},
    };
    // The fixtures rely on these characters ending in 0x5C in code page 932.
    ASSERT_EQ(std::string("表ソ能予十").find('\\'), 1u);
    for (const ShownCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string shown = shownPath(c.path, c.separator);
        EXPECT_EQ(shown, c.shown);
    }
}

TEST(ShownPath, UsesThePlatformSeparatorWhereItCuts) {
    const std::string shown = shownPath("D:/results/large numbers/second series/12345.txt");
    EXPECT_EQ(shown.substr(30, 4), std::string("...") + platform::pathSeparator());
}

}  // namespace
