// The terminal's dialogs: what each shows beneath the window and what its answer means.
//
// A dialog opens beneath the window's rows and is erased when it closes; how it is answered, key by
// key or a line at a time, is the terminal's (answers.h).
#include "platform/terminal/dialogs.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/terminal/answers.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/terminal.h"

namespace termui {
namespace {

using platform::BoxAnswer;
using platform::FilePath;

const Answering& answering() { return state.readKeys ? byKeys : byLines; }

void beginDialog() {
    if (state.readKeys) enterKeyMode();
}

// A close request made before or while a dialog was open is not carried past it.
void endDialog() {
    eraseDialog();
    if (state.readKeys) leaveKeyMode();
    dropCloseRequest();
}

const char* iconWord(platform::BoxIcon icon) { return icon == platform::BoxIcon::Warning ? "警告" : "情報"; }

// "~/" at the start stands for the home folder, as in the shell.
std::string expandHome(const std::string& typed) {
    if (typed == "~" || typed.rfind("~/", 0) == 0) {
        const char* home = std::getenv("HOME");
        if (home != nullptr && *home != '\0') return std::string(home) + typed.substr(1);
    }
    return typed;
}

// A typed path as the dialog shows it (code page 932), its control characters written out.
std::string shownPath(const std::string& path) { return fromTerminal(escapeControls(path, Encoding::Terminal)); }

// Why a typed path cannot be saved to (code page 932), or "" when it can.
std::string pathProblem(const std::string& path) {
    if (path.empty()) return "ファイル名を入力してください。";
    if (path.size() > AnswerLimit) {
        return "パスが長すぎます。" + std::to_string(AnswerLimit) + " バイトまでにしてください。";
    }
    // The system would take the path only up to its first NUL: another file than the one typed.
    if (path.find('\0') != std::string::npos) return "パスに使えない文字 (NUL) があります。";
    struct stat info {};
    if (path.back() == '/' || (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
        return "フォルダです。ファイル名まで入力してください: " + shownPath(path);
    }
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return "フォルダがありません: " + shownPath(folder) + "\rパスを確かめて、もう一度入力してください。";
    }
    return "";
}

}  // namespace

// Each dialog makes its rows from its texts whenever it is drawn, so that they fit a resized terminal.

std::string inputBox(std::string_view title, std::string_view prompt, std::string_view defaultText) {
    beginDialog();
    const RowsOf head = [&] {
        Rows rows;
        addText(rows, "[" + std::string(title) + "]" + answering().inputKeys);
        addText(rows, prompt);
        return rows;
    };
    std::string text = toTerminal(defaultText);
    const bool confirmed = answering().edit(head, text, false);
    endDialog();
    return confirmed ? fromTerminal(text) : std::string();
}

BoxAnswer messageBox(std::string_view title, std::string_view text, platform::BoxIcon icon,
                     platform::BoxButtons buttons, BoxAnswer defaultAnswer) {
    beginDialog();
    const RowsOf head = [&] {
        Rows rows;
        addText(rows, "[" + std::string(title) + "]  " + iconWord(icon));
        addText(rows, text);
        return rows;
    };
    BoxAnswer answer = BoxAnswer::Ok;
    if (buttons == platform::BoxButtons::OkCancel) {
        answer = answering().choose(head, defaultAnswer);
    } else {
        answering().acknowledge([&] {
            Rows rows = head();
            rows.push_back(buttonRow(buttons, BoxAnswer::Ok));
            addText(rows, "  (Enter で閉じる)");
            return rows;
        });
    }
    endDialog();
    return answer;
}

FilePath saveFileDialog(std::string_view title, const FilePath& folder, std::string_view fileName,
                        std::string_view typeDescription, std::string_view) {
    beginDialog();
    const std::string proposal = folder.native + std::string(fileName);
    std::string problem;  // why the path typed last cannot be saved to
    const RowsOf rows = [&] {
        Rows head;
        addText(head, "[" + std::string(title) + "]   " + std::string(typeDescription));
        addText(head, "保存するファイル " + std::string(answering().saveKeys));
        if (problem.empty()) return head;
        // Asked again, the problem said above the path typed.
        Rows again = shownAgain(head);
        addText(again, "! " + problem);
        return again;
    };
    std::string typed = proposal;
    FilePath chosen;
    // What the field holds is selected each time, so that typing replaces it.
    while (answering().edit(rows, typed, true)) {
        if (typed == proposal) {
            chosen = FilePath{proposal, folder.shown + std::string(fileName)};
            break;
        }
        const std::string path = expandHome(typed);
        problem = pathProblem(path);
        if (problem.empty()) {
            chosen = FilePath{path, fromTerminal(path)};
            break;
        }
    }
    endDialog();
    return chosen;
}

}  // namespace termui
