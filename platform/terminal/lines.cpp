// Dialogs answered a line at a time, from a pipe, a file or a terminal whose keys cannot be had.
#include <string>

#include "platform/terminal/answers.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/terminal.h"

namespace termui {
namespace {

using platform::BoxAnswer;

enum class LineResult { Line, End, Interrupted, Resized };

// One line of input (its LF or CR LF taken off); the last line may lack its LF. Of a line longer
// than AnswerLimit only its start is kept, and the rest is read to its LF and dropped.
LineResult readLine(std::string& line) {
    std::string& pending = state.pendingInput;
    while (true) {
        const std::size_t lf = pending.find('\n');
        if (lf != std::string::npos) {
            line = pending.substr(0, lf);
            pending.erase(0, lf + 1);
            // A line cut short keeps its last byte, CR or not: it stays too long.
            if (!state.skippingLine && !line.empty() && line.back() == '\r') line.pop_back();
            state.skippingLine = false;
            return LineResult::Line;
        }
        const Wait wait = waitForInput(-1);
        if (wait == Wait::Interrupted) return LineResult::Interrupted;
        if (wait == Wait::Resized) return LineResult::Resized;
        char buffer[4096];
        const std::size_t n = wait == Wait::Ready ? readInput(buffer, sizeof buffer) : 0;
        if (n > 0) {
            std::string_view read(buffer, n);
            if (state.skippingLine) {
                const std::size_t end = read.find('\n');
                if (end == std::string_view::npos) continue;
                read.remove_prefix(end);
            }
            pending.append(read);
            if (pending.size() > AnswerLimit + 1 && pending.find('\n') == std::string::npos) {
                pending.resize(AnswerLimit + 1);
                state.skippingLine = true;
            }
            continue;
        }
        state.skippingLine = false;
        if (pending.empty()) return LineResult::End;
        line = pending;
        pending.clear();
        return LineResult::Line;
    }
}

// Plain output shows what was answered even when nobody typed it (a dialog drawn in place is
// erased when it closes, as a window's dialog is).
void echoAnswer(const std::string& answer) {
    if (!state.drawInPlace) writeAll(escapeControls(answer, Encoding::Terminal) + "\n");
}

// The line typed, or what ended the wait for it: the end of input, or Ctrl+C. The question is
// shown again after a resize.
LineResult answerLine(const RowsOf& rows, std::string& typed) {
    LineResult result = LineResult::Resized;
    while (result == LineResult::Resized) {
        showQuestion(rows());
        result = readLine(typed);
    }
    if (result != LineResult::Line) typed.clear();
    echoAnswer(typed);
    return result;
}

// The proposed text is shown above the place to type; an empty line takes it. The end of input and
// Ctrl+C answer as Escape does.
bool edit(const RowsOf& head, std::string& text, bool) {
    const RowsOf rows = [&] {
        Rows all = head();
        if (!text.empty()) all.push_back("  [" + escapeControls(text, Encoding::Terminal) + "]");
        all.push_back("> ");
        return all;
    };
    std::string typed;
    if (answerLine(rows, typed) != LineResult::Line || typed.find('\x1b') != std::string::npos) return false;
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

// The end of input answers Cancel; Ctrl+C, which opened the question, confirms it, as with keys.
BoxAnswer choose(const RowsOf& head, BoxAnswer defaultAnswer) {
    bool askedBefore = false;  // a line was not understood: plain output has the box above already
    const RowsOf rows = [&] {
        const Rows box = choiceRows(head(), defaultAnswer, defaultAnswer, "  (o: OK / c: キャンセル / 空行: 既定)");
        Rows all = askedBefore ? shownAgain(box) : box;
        all.push_back("> ");
        return all;
    };
    while (true) {
        std::string typed;
        const LineResult result = answerLine(rows, typed);
        if (result == LineResult::Interrupted) return BoxAnswer::Ok;
        if (result != LineResult::Line) return BoxAnswer::Cancel;
        BoxAnswer answer = defaultAnswer;
        if (lineAnswer(typed, defaultAnswer, answer)) return answer;
        askedBefore = true;
    }
}

// Any line dismisses the box, and so does the end of input or Ctrl+C.
void acknowledge(const RowsOf& box) {
    std::string typed;
    LineResult result = LineResult::Resized;
    while (result == LineResult::Resized) {
        showBox(box());
        result = readLine(typed);
    }
}

}  // namespace

const Answering byLines{.edit = edit, .choose = choose, .acknowledge = acknowledge, .inputKeys = "",
                        .saveKeys = "(空行: このまま保存  Esc: 取消)"};

}  // namespace termui
