// libFuzzer target: any byte string as the answer, against the rule stated on its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "program/command_line.h"
#include "program/program.h"
#include "program/run.h"
#include "tests/support/answer_rule.h"

namespace {

int boxesShown = 0;

}  // namespace

// The answer code needs only the message box; everything else must never be reached.
namespace platform {
BoxAnswer messageBox(std::string_view, std::string_view, BoxIcon icon, BoxButtons buttons, BoxAnswer) {
    if (icon != BoxIcon::Warning || buttons != BoxButtons::Ok) std::abort();
    ++boxesShown;
    return BoxAnswer::Ok;
}
void startPlatform() { std::abort(); }
void endPlatform() { std::abort(); }
OsVersion osVersion() { std::abort(); }
bool createConsoleFont(std::string_view, std::int32_t) { std::abort(); }
bool openMainWindow(std::string_view, std::int32_t, std::int32_t, std::int32_t, std::int32_t) { std::abort(); }
void createTextArea(std::int32_t, std::int32_t, std::int32_t, std::int32_t) { std::abort(); }
void applyConsoleFont() { std::abort(); }
void setTextAreaText(std::string_view) { std::abort(); }
void setStatusLine(std::string_view) { std::abort(); }
void setMainWindowTitle(std::string_view) { std::abort(); }
void closeMainWindow() { std::abort(); }
std::string inputBox(std::string_view, std::string_view, std::string_view) { std::abort(); }
void reportSavedFile(const FilePath&) { std::abort(); }
}  // namespace platform

int answerCommandLine(const BuildSettings&, const std::vector<std::string>&) { std::abort(); }

std::string ComputationRun(std::int32_t, std::int32_t, platform::FilePath&) { std::abort(); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string answer(reinterpret_cast<const char*>(data), size);
    for (const std::int32_t limit : {1000000, 2500000}) {
        if (parseAnswer(answer, limit) != ruleAnswer(answer, limit)) std::abort();
    }
    if (answer.empty()) return 0;  // the program never validates an empty answer
    for (const std::int32_t limit : {1000000, 2500000}) {
        boxesShown = 0;
        const std::int32_t n = validateInput(answer, limit);
        if (n != ruleAnswer(answer, limit)) std::abort();
        if (boxesShown != (n < 0 ? 1 : 0)) std::abort();
    }
    return 0;
}
