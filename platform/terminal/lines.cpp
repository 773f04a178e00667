// Dialogs answered a line at a time, from a pipe, a file or a terminal whose keys cannot be had.
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/terminal/answers.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/terminal.h"

namespace termui {
namespace {

using platform::BoxAnswer;

enum class LineResult { Line, End, Interrupted };
std::string pendingInput;

// One line of input (its LF or CR LF taken off); the last line may lack its LF.
LineResult readLine(std::string& line) {
    while (true) {
        const std::size_t lf = pendingInput.find('\n');
        if (lf != std::string::npos) {
            line = pendingInput.substr(0, lf);
            pendingInput.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return LineResult::Line;
        }
        const Wait wait = waitForInput(-1);
        if (wait == Wait::Interrupted) return LineResult::Interrupted;
        char buffer[4096];
        ssize_t n = -1;
        if (wait == Wait::Ready) {
            do n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            while (n < 0 && errno == EINTR);
        }
        if (n > 0) {
            pendingInput.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        inputEnded();
        if (pendingInput.empty()) return LineResult::End;
        line = pendingInput;
        pendingInput.clear();
        return LineResult::Line;
    }
}

// Plain output shows what was answered even when nobody typed it (a dialog drawn in place is
// erased when it closes, as a window's dialog is).
void echoAnswer(const std::string& answer) {
    if (!drawInPlace) writeAll(answer + "\n");
}

// The line typed, or false at the end of input (which answers as Escape does); Ctrl+C changes
// nothing here.
bool answerLine(const Rows& rows, std::string& typed) {
    showQuestion(rows);
    const bool answered = readLine(typed) == LineResult::Line;
    if (!answered) typed.clear();
    echoAnswer(typed);
    return answered;
}

// The proposed text is shown above the place to type; an empty line takes it.
bool edit(const Rows& head, std::string& text, bool) {
    Rows rows = head;
    if (!text.empty()) rows.push_back("  [" + text + "]");
    rows.push_back("> ");
    std::string typed;
    if (!answerLine(rows, typed) || typed.find('\x1b') != std::string::npos) return false;
    if (!typed.empty()) text = typed;
    return true;
}

// The answer a line gives: a word for OK or Cancel, or an empty line for the default; false when
// the box does not understand it.
bool lineAnswer(const std::string& typed, BoxAnswer defaultAnswer, BoxAnswer& answer) {
    std::string word;
    for (const char c : typed) {
        if (c != ' ') word += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    if (word.empty()) answer = defaultAnswer;
    else if (word == "o" || word == "ok" || word == "y" || word == "yes") answer = BoxAnswer::Ok;
    else if (word == "c" || word == "cancel" || word == "n" || word == "no") answer = BoxAnswer::Cancel;
    else if (typed.find('\x1b') != std::string::npos) answer = BoxAnswer::Cancel;
    else return false;
    return true;
}

BoxAnswer choose(const Rows& head, BoxAnswer defaultAnswer) {
    const Rows box = choiceRows(head, defaultAnswer, defaultAnswer, "  (o: OK / c: キャンセル / 空行: 既定)");
    Rows rows = box;
    rows.push_back("> ");
    while (true) {
        std::string typed;
        if (!answerLine(rows, typed)) return BoxAnswer::Cancel;
        BoxAnswer answer = defaultAnswer;
        if (lineAnswer(typed, defaultAnswer, answer)) return answer;
        rows = shownAgain(box);
        rows.push_back("> ");
    }
}

// Any line dismisses the box, and so does the end of input.
void acknowledge(const Rows& box) {
    showBox(box);
    std::string typed;
    readLine(typed);
}

}  // namespace

const Answering byLines{.edit = edit, .choose = choose, .acknowledge = acknowledge, .inputKeys = "",
                        .saveKeys = "(空行: このまま保存  Esc: 取消)"};

}  // namespace termui
