// The save dialog for the result file, and the path as the console shows it.
#include "result/output_file.h"


namespace {

constexpr std::size_t ShownPathLimit = 43;
constexpr std::size_t ShownPrefixLimit = 39;  // ShownPathLimit less the 4 bytes of the cut mark

// A code page 932 byte that starts a two-byte character.
bool isLeadByte(char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Bytes taken by the character at i: two for a lead byte that has its second byte.
std::size_t characterBytes(std::string_view text, std::size_t i) {
    return isLeadByte(text[i]) && i + 1 < text.size() ? 2 : 1;
}

}  // namespace

platform::FilePath proposedFolderWithSeparator() {
    platform::FilePath folder = platform::proposedFolder();
    // The native form decides: its last byte can never be the second byte of a double-byte character.
    if (!folder.empty() && folder.native.back() != platform::pathSeparator()) {
        folder.native += platform::pathSeparator();
        folder.shown += platform::pathSeparator();
    }
    return folder;
}

platform::FilePath chooseOutputFile(std::string_view title, std::int32_t n) {
    return platform::saveFileDialog(title, proposedFolderWithSeparator(), std::to_string(n) + ".txt",
                                    "出力ファイル (*.txt)", "*.txt");
}

std::string shownPath(std::string_view path, char separator) {
    if (path.size() <= ShownPathLimit) return std::string(path);

    // Walk whole characters: the second byte of a double-byte character may be the byte of "\\".
    std::size_t nameStart = 0;
    for (std::size_t i = 0; i < path.size();) {
        const std::size_t step = characterBytes(path, i);
        if (step == 1 && (path[i] == '\\' || path[i] == '/')) nameStart = i + 1;
        i += step;
    }
    const std::string_view name = path.substr(nameStart);
    const std::size_t keep = name.size() < ShownPrefixLimit ? ShownPrefixLimit - name.size() : 0;

    // The longest run of whole characters within keep bytes: one byte less rather than half a character.
    std::size_t cut = 0;
    while (cut < keep) {
        const std::size_t step = characterBytes(path, cut);
        if (cut + step > keep) break;
        cut += step;
    }
    std::string shown(path.substr(0, cut));
    shown += "...";
    shown += separator;
    shown += name;
    return shown;
}

std::string shownPath(std::string_view path) { return shownPath(path, platform::pathSeparator()); }
