// Start-up, the question loop, one run, the closing box.
#include "program/program.h"

#include "console/console.h"
#include "platform/platform.h"
#include "program/answer.h"
#include "program/command_line.h"
#include "program/run.h"

std::string bannerText(std::string_view versionText) {
    // The banner spells the name in capitals and keeps the version as it is: "ZERBANT v1.03s".
    std::string name(versionText);
    for (char& c : name) {
        // Stopping at the first space keeps the version suffix, such as the "s" of "v1.03s", in
        // lower case.
        if (c == ' ') break;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    const std::string separator = "  " + std::string(45, '-');
    // The leading CR makes the first of the five lines empty, and no CR follows the last
    // separator.
    return "\r  " + name + "\r" + separator + "\r" + std::string(34, ' ') + "2008.12.27\r" + separator;
}

std::string inputPrompt(std::int32_t limit) {
    return "ｎの値を入力してください (整数ｎ：0-" + std::to_string(limit) + ")";
}

int programMain(const BuildSettings& build, const std::vector<std::string>& arguments) {
    // Asked for help or the version, the program answers before it opens a window or asks anything.
    if (!arguments.empty()) return answerCommandLine(build, arguments);
    platform::startPlatform();
    platform::createConsoleFont("Terminal", consoleFontPoints());
    console = ConsoleState{};
    openConsoleWindow(build.VersionText);
    platform::setTextAreaText(bannerText(build.VersionText));
    std::string closingMessage;
    platform::FilePath savedFile;  // empty unless a run saved its result

    while (true) {
        const std::string answer = platform::inputBox("n ! の計算", inputPrompt(build.InputLimit), "");
        if (answer.empty()) break;
        const std::int32_t n = validateInput(answer, build.InputLimit);
        if (n < 0) continue;
        if (n == 0) {
            closingMessage = "計算不要です。\r 0! = 1 と定義されています。\r";
            break;
        }
        platform::setMainWindowTitle(std::string(build.VersionText) + " - " + std::to_string(n) + "!");
        closingMessage = ComputationRun(n, build.FactorsPerPass, savedFile);
        break;
    }

    closingMessage += "プログラムを終了します。";
    platform::messageBox("計算終了", closingMessage, platform::BoxIcon::Information, platform::BoxButtons::Ok,
                         platform::BoxAnswer::Ok);
    platform::closeMainWindow();
    if (!savedFile.empty()) platform::reportSavedFile(savedFile);
    platform::endPlatform();
    return 0;
}
