// The save stage after a completed run: creating the file (asking again while that fails), the
// digits, the time lines on the console, the trailer, and where the result went.
#include "program/save.h"

#include "console/console.h"
#include "result/output_file.h"
#include "result/result_file.h"

namespace {

const char AlertTitle[] = "Alert !!";
const char RechoiceTitle[] = "出力ファイルの再指定";
const char SaveFailedLine[] = "計算結果の保存に失敗しました。";

void warn(const char* text) {
    platform::messageBox(AlertTitle, text, platform::BoxIcon::Warning, platform::BoxButtons::Ok,
                         platform::BoxAnswer::Ok);
}

// A failed save's new file that could not be removed takes room the user may want back.
void sayLeftover(const platform::FilePath& leftover) {
    if (!leftover.empty()) consolePrint("一時ファイルを削除できません : \"" + shownPath(leftover.shown) + "\"");
}

// One attempt at writing the whole file; true only when every byte reached it and it is in place.
// leftover names a new file that a failure could not remove.
bool writeWholeFile(platform::OutputFile* file, std::int32_t n, const LimbArray& number, RunClocks& clocks,
                    std::string_view timeLines, bool& timeLinesPrinted, platform::FilePath& leftover) {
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
        platform::abandonOutputFile(file, &leftover);
        return false;
    }
    return platform::finishOutputFile(file, &leftover);
}

}  // namespace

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
        platform::FilePath leftover;
        if (writeWholeFile(file, n, number, clocks, timeLines, timeLinesPrinted, leftover)) {
            saved = true;
            break;
        }
        // The digits are still in memory: the user may try elsewhere.
        consolePrint(SaveFailedLine);
        sayLeftover(leftover);
        warn("出力ファイルに書き込めません。別のファイルを指定してください。");
        outputPath = chooseOutputFile(RechoiceTitle, n);
    }
    if (!timeLinesPrinted) consolePrint(timeLines);

    if (!saved) {
        consolePrint("");
        consolePrint(NotSavedLine);
        return false;
    }
    consolePrint("計算結果詳細を保存しました。");
    consolePrint("--> \"" + shownPath(outputPath.shown) + "\"");
    return true;
}
