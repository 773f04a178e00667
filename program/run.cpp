// The stages of one run: estimate, file choice, clocks, passes with progress checks, report, save.
#include "program/run.h"

#include <cstddef>

#include "console/console.h"
#include "engine/factorial.h"
#include "engine/limbs.h"
#include "engine/selfcheck.h"
#include "engine/target.h"
#include "platform/platform.h"
#include "program/save.h"
#include "result/output_file.h"
#include "result/summary.h"
#include "timing/clocks.h"
#include "timing/formats.h"

namespace {

// The number and the engine's working memory, taken before the file dialog. A program makes one
// run, so they are never given back: they go with the process after the closing box.
LimbArray number;
void* workspace = nullptr;

std::string progressLine(const RunClocks& clocks, std::int32_t s, std::int32_t digits) {
    return elapsedSoFar(clocks) + "  [ " + std::to_string(s + 1) + " ]  " + std::to_string(digits) + "桁";
}

std::string completionLine(const RunClocks& clocks, std::int32_t n) {
    const std::string padded = std::string(8, ' ') + std::to_string(n);
    const std::string right = padded.size() > 10 ? padded.substr(padded.size() - 10) : padded;
    return formatElapsedByDate(clocks.startSeconds, clocks.endSeconds) + right + "! : " +
           std::to_string(exactDigitCount(number)) + "桁";
}

// The user asked to close the window: true when they confirm stopping the run.
bool confirmStop() {
    return platform::messageBox("Attention!", "計算が完了していませんが、終了してもよろしいですか？",
                                platform::BoxIcon::Warning, platform::BoxButtons::OkCancel,
                                platform::BoxAnswer::Cancel) == platform::BoxAnswer::Ok;
}

}  // namespace

std::string ComputationRun(std::int32_t n, std::int32_t factorsPerPass, platform::FilePath& savedFile) {
    consoleClear();
    consolePrint(" " + std::to_string(n) + "! の計算を行います｜");
    if (n <= 0) return "";
    consolePrint("  概算桁数 = " + std::to_string(estimateDigits(n)) + " 桁");
    consolePrint("  作業領域 : " + std::to_string(workAreaBytes(n)) + " bytes");

    // The fastest target this CPU runs, chosen here once for the whole run.
    const TargetRecord& target = bestTarget();
    const std::size_t workspaceBytes = factorialWorkspaceBytes(n, target);
    if (sizeLimbArray(number, n) && workspaceBytes != 0) workspace = platform::allocateZeroed(workspaceBytes);
    if (workspace == nullptr) {
        // Without its memory the run cannot multiply: say so in a box and end as a run without a result.
        releaseLimbArray(number);
        platform::messageBox("Error!", "作業領域を確保できません。\r計算を中止します。", platform::BoxIcon::Warning,
                             platform::BoxButtons::Ok, platform::BoxAnswer::Ok);
        return "";
    }

    FactorialRun run;
    startFactorial(run, workspace, number, n, factorsPerPass, Schedule::Counter, target);
    // What the self-check compares the product with, taken while nothing waits for it.
    const FactorialResidues expected = factorialResidues(n);

    platform::FilePath outputPath = chooseOutputFile("出力ファイルの指定", n);

    RunClocks clocks;
    waitForSecondBoundary();
    consolePrint("******  計算開始  ******");
    readStartClocks(clocks);
    // At every progress check: the line, then one look at the window's events.
    ProgressCheck check;
    while (advanceToCheck(run, number, check)) {
        consoleShowStatus(progressLine(clocks, check.passValue, check.digits));
        if (platform::pollWindowEvent() == platform::WindowEvent::CloseRequest && confirmStop()) {
            consolePrint("計算を中止しました");
            consolePrint("");
            consolePrint(NotSavedLine);
            return "計算は中止されました。\r";
        }
    }
    finishFactorial(run, number);

    readEndClocks(clocks);
    // Outside the measured time: the product against n! taken directly modulo two primes. A
    // wrong product is never shown or saved.
    platform::productFinished(number.limb, number.topIndex + 1);
    if (!resultMatches(number, expected)) {
        platform::messageBox("Error!", "計算結果の検算で誤りが見つかりました。\r結果は保存しません。",
                             platform::BoxIcon::Warning, platform::BoxButtons::Ok, platform::BoxAnswer::Ok);
        consolePrint("");
        consolePrint(NotSavedLine);
        return "";
    }
    consolePrint(completionLine(clocks, n));
    consolePrint("******  計算終了  ******");
    consolePrint("");
    consolePrint(std::to_string(n) + "! = " + resultSummary(number));

    const std::string timeLines = runTimeLines(clocks);
    if (!saveResult(n, number, clocks, outputPath, timeLines)) return "";
    savedFile = outputPath;
    return "計算結果を出力しました。\r";
}
