// Choosing the result file before the run, and the save stage with its retries after it.
#include "result/output_file.h"

#include "console/console.h"
#include "result/result_file.h"

namespace {

constexpr std::size_t ShownPathLimit = 43;
constexpr std::size_t ShownPrefixLimit = 39;  // ShownPathLimit less the 4 bytes of the cut mark

const char AlertTitle[] = "Alert !!";
const char RechoiceTitle[] = "出力ファイルの再指定";
const char SaveFailedLine[] = "計算結果の保存に失敗しました。";

// A code page 932 byte that starts a two-byte character.
bool isLeadByte(char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Bytes taken by the character at i: two for a lead byte that has its second byte.
std::size_t characterBytes(std::string_view text, std::size_t i) {
    return isLeadByte(text[i]) && i + 1 < text.size() ? 2 : 1;
}

void warn(const char* text) {
    platform::messageBox(AlertTitle, text, platform::BoxIcon::Warning, platform::BoxButtons::Ok,
                         platform::BoxAnswer::Ok);
}

// One attempt at writing the whole file; true only when every byte reached it and it was closed.
bool writeWholeFile(platform::OutputFile* file, std::int32_t n, const LimbArray& number, RunClocks& clocks,
                    std::string_view timeLines, bool& timeLinesPrinted) {
    LineWriter writer;
    startLineWriter(writer, file);
    writeResultBody(writer, n, number, clocks);
    // The console shows the time lines once, after the first digit block, however often the file is written.
    if (!timeLinesPrinted) {
        consolePrint(timeLines);
        timeLinesPrinted = true;
    }
    writeResultTrailer(writer, n, number, clocks, timeLines);
    if (!flushLineWriter(writer)) {
        platform::abandonOutputFile(file);
        return false;
    }
    return platform::finishOutputFile(file);
}

}  // namespace

platform::FilePath currentDirectoryWithSeparator() {
    platform::FilePath folder = platform::currentDirectory();
    // The native form decides: its last byte can never be the second byte of a double-byte character.
    if (!folder.empty() && folder.native.back() != platform::pathSeparator()) {
        folder.native += platform::pathSeparator();
        folder.shown += platform::pathSeparator();
    }
    return folder;
}

platform::FilePath defaultOutputPath(std::int32_t n) {
    platform::FilePath path = currentDirectoryWithSeparator();
    const std::string name = std::to_string(n) + ".txt";
    path.native += name;
    path.shown += name;
    return path;
}

platform::FilePath chooseOutputFile(std::string_view title, std::int32_t n) {
    return platform::saveFileDialog(title, currentDirectoryWithSeparator(), std::to_string(n) + ".txt",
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

bool saveResult(std::int32_t n, const LimbArray& number, RunClocks& clocks, platform::FilePath& outputPath,
                std::string_view timeLines) {
    bool timeLinesPrinted = false;
    bool saved = false;
    while (!outputPath.empty()) {
        platform::OutputFile* file = platform::createOutputFile(outputPath);
        if (file == nullptr) {
            warn("出力ファイルを開けません。別のファイルを指定してください。");
            outputPath = chooseOutputFile(RechoiceTitle, n);
            consolePrint(SaveFailedLine);
            continue;
        }
        if (writeWholeFile(file, n, number, clocks, timeLines, timeLinesPrinted)) {
            saved = true;
            break;
        }
        // The digits are still in memory: the user may try elsewhere.
        consolePrint(SaveFailedLine);
        warn("出力ファイルに書き込めません。別のファイルを指定してください。");
        outputPath = chooseOutputFile(RechoiceTitle, n);
    }
    if (!timeLinesPrinted) consolePrint(timeLines);

    if (!saved) {
        consolePrint("");
        consolePrint("--> 計算結果は保存されていません。");
        return false;
    }
    consolePrint("計算結果詳細を保存しました。");
    consolePrint("--> \"" + shownPath(outputPath.shown) + "\"");
    return true;
}
