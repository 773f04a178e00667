// The console: retained lines, status line, and the main window that shows them.
#include "console/console.h"

#include "platform/platform.h"

ConsoleState console;

void appendConsoleLines(ConsoleState& state, std::string_view text) {
    // CR LF pairs become one CR; a CR at the very end starts no further line.
    std::string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            lines += '\r';
            ++i;
        } else {
            lines += text[i];
        }
    }
    std::size_t begin = 0;
    while (true) {
        const std::size_t cr = lines.find('\r', begin);
        const std::size_t end = cr == std::string::npos ? lines.size() : cr;
        if (state.lineCount < ConsoleLineLimit) {
            ++state.lineCount;
        } else {
            state.text.erase(0, state.text.find('\r') + 1);
        }
        state.text.append(lines, begin, end - begin);
        state.text += '\r';
        if (cr == std::string::npos || cr + 1 == lines.size()) break;
        begin = cr + 1;
    }
}

void consoleClear() {
    console = ConsoleState{};
    platform::setTextAreaText("");
}

void consolePrint(std::string_view text) {
    appendConsoleLines(console, text);
    platform::setTextAreaText(console.text);
}

void consoleShowStatus(std::string_view text) { platform::setStatusLine(text); }

std::int32_t consoleFontPoints() {
    const platform::OsVersion v = platform::osVersion();
    switch (v.family) {
        case platform::OsFamily::Windows9x:
            return 14;
        case platform::OsFamily::WindowsNt:
            // NT 5.1 (XP) and older take the larger size; 5.2 and later the smaller.
            return (v.major < 5 || (v.major == 5 && v.minor <= 1)) ? 14 : 12;
        default:
            return 12;
    }
}

void openConsoleWindow(std::string_view title) {
    if (!platform::openMainWindow(title, 215, 1, 400, 180)) return;
    platform::createTextArea(0, 0, 400, 180);
    platform::applyConsoleFont();
}
