// The terminal front end: the main window, its dialogs and the close request drawn in a text terminal.
//
// On a terminal the window is a block of rows at the bottom of the screen (a title bar, then the
// text area) that is redrawn in place; a dialog opens beneath it and is erased when it closes, and
// keys are read one by one in raw mode. When standard output is not a terminal the same texts are
// written as plain lines, each once, and answers are read line by line.
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/cp932/convert.h"
#include "platform/linux/front_ends.h"

namespace termui {
namespace {

using platform::BoxAnswer;
using platform::BoxButtons;
using platform::BoxIcon;
using platform::FilePath;

// ---- The terminal and its modes ------------------------------------------------------------

bool drawInPlace = false;  // standard output is a terminal that understands cursor movement
bool readKeys = false;     // standard input is that terminal too: keys are read in raw mode
bool utf8 = true;          // the terminal's encoding
std::string codeset;       // its name for iconv when it is not UTF-8

termios savedMode{};  // as found at start, put back on every way out
termios runMode{};    // between dialogs: no echo, Ctrl+C still raises SIGINT
termios keyMode{};    // in dialogs: every key arrives as bytes, Ctrl+C included
bool modeChanged = false;

volatile sig_atomic_t closeRequested = 0;  // Ctrl+C seen since the last dialog or poll
volatile sig_atomic_t inKeyMode = 0;       // which mode to put back after a stop
volatile sig_atomic_t resumed = 0;         // the shell drew over the screen while we were stopped
bool inputEnded = false;                   // end of input seen once: every later answer is "no answer"

const char ShowCursor[] = "\x1b[?25h";
const char HideCursor[] = "\x1b[?25l";

void writeAll(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}
void writeAll(const std::string& text) { writeAll(text.data(), text.size()); }

// Only async-signal-safe calls: used by the handlers as well as by the normal way out.
void restoreTerminalNow() {
    if (modeChanged) tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
    if (drawInPlace) {
        const ssize_t ignored = ::write(STDOUT_FILENO, ShowCursor, sizeof ShowCursor - 1);
        (void)ignored;
    }
}

void onInterrupt(int) { closeRequested = 1; }

// Takes the signal again with its default action, now, from inside its own handler.
void raiseDefault(int sig) {
    signal(sig, SIG_DFL);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, sig);
    sigprocmask(SIG_UNBLOCK, &own, nullptr);
    raise(sig);
}

void onFatal(int sig) {
    restoreTerminalNow();
    raiseDefault(sig);
}

void onStop(int) {
    restoreTerminalNow();
    raiseDefault(SIGTSTP);
    // Running again: take the terminal back in the mode it had.
    struct sigaction again {};
    again.sa_handler = onStop;
    sigemptyset(&again.sa_mask);
    again.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &again, nullptr);
    if (modeChanged) tcsetattr(STDIN_FILENO, TCSANOW, inKeyMode ? &keyMode : &runMode);
    if (drawInPlace && !inKeyMode) {
        const ssize_t ignored = ::write(STDOUT_FILENO, HideCursor, sizeof HideCursor - 1);
        (void)ignored;
    }
    resumed = 1;
}

void handle(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Restarted calls keep the file writes of a run unaffected; waiting for input uses poll, which
    // returns on the signal anyway.
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
}

void restoreAtExit() { restoreTerminalNow(); }

// ---- Text: encodings and widths ------------------------------------------------------------

std::string toTerminal(std::string_view cp932Text) {
    return utf8 ? cp932::toUtf8(cp932Text) : cp932::toCharset(cp932Text, codeset.c_str());
}
std::string fromTerminal(std::string_view typed) {
    return utf8 ? cp932::fromUtf8(typed) : cp932::fromCharset(typed, codeset.c_str());
}

// Bytes of the code page 932 character at text[i]. A terminal shows a double-byte character two
// columns wide and a single byte one column wide, so bytes count columns as well.
std::size_t charBytes(std::string_view text, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    return lead && i + 1 < text.size() ? 2 : 1;
}

// One line cut into rows of at most width columns, at spaces where it can, as a label wraps.
std::vector<std::string> wrapLine(std::string_view line, std::size_t width) {
    std::vector<std::string> rows;
    std::size_t start = 0;
    while (true) {
        std::size_t i = start, breakAt = std::string_view::npos;
        while (i < line.size()) {
            const std::size_t k = charBytes(line, i);
            if (i - start + k > width && i > start) break;
            if (line[i] == ' ' && i > start) breakAt = i;
            i += k;
        }
        if (i >= line.size()) {
            rows.emplace_back(line.substr(start));
            return rows;
        }
        if (breakAt != std::string_view::npos) {
            rows.emplace_back(line.substr(start, breakAt - start));
            start = breakAt + 1;
        } else {
            rows.emplace_back(line.substr(start, i - start));
            start = i;
        }
    }
}

// Lines of a text in which each CR ends a line; a CR at the very end starts no further line.
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t cr = text.find('\r', begin);
        if (cr == std::string_view::npos) cr = text.size();
        lines.emplace_back(text.substr(begin, cr - begin));
        begin = cr + 1;
        if (begin < text.size() && text[begin] == '\n') ++begin;
    }
    return lines;
}

std::size_t terminalColumns() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// Rows stop one column short of the edge, so that no terminal wraps them on its own.
std::size_t rowWidth() {
    const std::size_t columns = terminalColumns();
    return columns > 11 ? columns - 1 : 10;
}

// ---- The main window -------------------------------------------------------------------------

bool windowOpen = false;
bool areaMade = false;
std::string title;     // code page 932
std::string areaText;  // code page 932, CR-separated
std::size_t areaRowsDrawn = 0;
std::vector<std::string> linesPrinted;  // plain output: retained lines already written

std::string titleRow(std::size_t width) {
    std::string shown = " " + title;
    if (shown.size() + 1 > width) shown.resize(width > 1 ? width - 1 : 0);
    while (shown.size() < width) shown += ' ';
    return "\x1b[7m" + toTerminal(shown) + "\x1b[0m";
}

void drawWindow() {
    if (!drawInPlace || !windowOpen) return;
    const std::size_t width = rowWidth();
    std::vector<std::string> rows{titleRow(width)};
    if (areaMade) {
        for (const std::string& line : splitLines(areaText)) {
            for (const std::string& row : wrapLine(line, width)) rows.push_back(toTerminal(row));
        }
    }
    std::string out;
    if (resumed) {
        resumed = 0;
        areaRowsDrawn = 0;
    }
    if (areaRowsDrawn > 0) out += "\r\x1b[" + std::to_string(areaRowsDrawn) + "A";
    for (const std::string& row : rows) out += "\x1b[2K" + row + "\r\n";
    out += "\x1b[J";
    areaRowsDrawn = rows.size();
    writeAll(out);
}

// Plain output: each retained line once, as it arrives, and every status line.
void printNewLines() {
    std::vector<std::string> lines = splitLines(areaText);
    std::string status;
    const bool hasStatus = !areaText.empty() && areaText.back() != '\r';
    if (hasStatus) {
        status = lines.back();
        lines.pop_back();
    }
    // The text only ever grows at its end and loses lines at its start: find where the lines
    // written last time now begin.
    std::size_t dropped = 0;
    while (dropped < linesPrinted.size()) {
        const std::size_t keep = linesPrinted.size() - dropped;
        bool same = keep <= lines.size();
        for (std::size_t i = 0; same && i < keep; ++i) same = linesPrinted[dropped + i] == lines[i];
        if (same) break;
        ++dropped;
    }
    std::string out;
    for (std::size_t i = linesPrinted.size() - dropped; i < lines.size(); ++i) out += toTerminal(lines[i]) + "\n";
    if (hasStatus) out += toTerminal(status) + "\n";
    linesPrinted = std::move(lines);
    writeAll(out);
}

void showTitle() {
    if (drawInPlace) {
        writeAll("\x1b]0;" + toTerminal(title) + "\x07");
        drawWindow();
    } else {
        writeAll("== " + toTerminal(title) + " ==\n");
    }
}

// ---- Dialog rows -------------------------------------------------------------------------------

struct Rows {
    std::vector<std::string> rows;  // in the terminal's encoding, each fitting one row
    std::size_t cursorUp = 0;       // rows drawn above the cursor's row
    bool drawn = false;
};
Rows dialog;

void addText(std::vector<std::string>& rows, std::string_view cp932Text) {
    const std::size_t width = rowWidth();
    for (const std::string& line : splitLines(cp932Text)) {
        for (const std::string& row : wrapLine(line, width)) rows.push_back(toTerminal(row));
    }
}

// Redraws the open dialog in place; the cursor stays at the end of its last row.
void drawDialog(const std::vector<std::string>& rows, bool cursorVisible) {
    std::string out;
    if (dialog.drawn) {
        out += '\r';
        if (dialog.cursorUp > 0) out += "\x1b[" + std::to_string(dialog.cursorUp) + "A";
    }
    out += "\x1b[J";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        out += "\x1b[2K" + rows[i];
        if (i + 1 < rows.size()) out += "\r\n";
    }
    out += cursorVisible ? ShowCursor : HideCursor;
    dialog.rows = rows;
    dialog.cursorUp = rows.empty() ? 0 : rows.size() - 1;
    dialog.drawn = true;
    writeAll(out);
}

// Shows a dialog whose last row is the place to type: drawn in place, or as plain lines on a pipe.
void showQuestion(const std::vector<std::string>& rows) {
    if (drawInPlace) {
        drawDialog(rows, true);
        return;
    }
    std::string out;
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) out += rows[i] + "\n";
    writeAll(out + rows.back());
}

void eraseDialog() {
    if (!dialog.drawn) return;
    std::string out = "\r";
    if (dialog.cursorUp > 0) out += "\x1b[" + std::to_string(dialog.cursorUp) + "A";
    out += "\x1b[J";
    out += HideCursor;
    writeAll(out);
    dialog = Rows{};
}

void printPlain(const std::vector<std::string>& rows) {
    std::string out;
    for (const std::string& row : rows) out += row + "\n";
    writeAll(out);
}

// ---- Input -----------------------------------------------------------------------------------

// Typed-ahead keys belong to no dialog, as keys sent to a busy window reach none.
void beginDialog() {
    if (readKeys) {
        tcflush(STDIN_FILENO, TCIFLUSH);
        tcsetattr(STDIN_FILENO, TCSANOW, &keyMode);
        inKeyMode = 1;
    }
}

// A close request made before or while a dialog was open is not carried past it.
void endDialog() {
    if (drawInPlace) eraseDialog();
    if (readKeys) {
        tcsetattr(STDIN_FILENO, TCSANOW, &runMode);
        inKeyMode = 0;
    }
    closeRequested = 0;
}

enum class Wait { Ready, End, Interrupted, Timeout };

// Waits until standard input has something to read. Ctrl+C outside raw mode interrupts the wait.
Wait waitForInput(int timeoutMs) {
    if (inputEnded) return Wait::End;
    while (true) {
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        const int rc = poll(&fd, 1, timeoutMs);
        if (rc > 0) return Wait::Ready;
        if (rc == 0) return Wait::Timeout;
        if (errno != EINTR) return Wait::End;
        if (closeRequested) return Wait::Interrupted;
    }
}

int pushedBack = -1;  // a byte read too far, given out again first

// One byte, or -1 at the end of input, -2 on Ctrl+C by signal, -3 when none came in time.
int readByte(int timeoutMs) {
    if (pushedBack >= 0) {
        const int c = pushedBack;
        pushedBack = -1;
        return c;
    }
    const Wait wait = waitForInput(timeoutMs);
    if (wait == Wait::End) return -1;
    if (wait == Wait::Interrupted) return -2;
    if (wait == Wait::Timeout) return -3;
    unsigned char c = 0;
    while (true) {
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n == 1) return c;
        if (n < 0 && errno == EINTR) continue;
        inputEnded = true;
        return -1;
    }
}

enum class KeyKind { Character, Enter, Escape, Interrupt, Backspace, ClearLine, Left, Right, Up, Down, Tab, End, Other };
struct Key {
    KeyKind kind = KeyKind::Other;
    std::string text;  // a Character: its bytes in the terminal's encoding
};

// The rest of an escape sequence; an Escape alone has nothing following it at once.
Key readEscape() {
    const int next = readByte(40);
    if (next == -3) return {KeyKind::Escape, {}};
    if (next < 0) return {KeyKind::Escape, {}};
    if (next != '[' && next != 'O') return {KeyKind::Other, {}};
    int c = 0;
    do {
        c = readByte(40);
        if (c < 0) return {KeyKind::Other, {}};
    } while (c < 0x40 || c > 0x7E);
    switch (c) {
        case 'A': return {KeyKind::Up, {}};
        case 'B': return {KeyKind::Down, {}};
        case 'C': return {KeyKind::Right, {}};
        case 'D': return {KeyKind::Left, {}};
        default: return {KeyKind::Other, {}};
    }
}

// The remaining bytes of a multi-byte character that began with lead.
std::string readCharacter(int lead) {
    std::string bytes(1, static_cast<char>(lead));
    if (utf8) {
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        while (bytes.size() < length) {
            const int c = readByte(40);
            if (c < 0x80 || c > 0xBF) {
                if (c >= 0) pushedBack = c;
                break;
            }
            bytes += static_cast<char>(c);
        }
        return bytes;
    }
    std::mbstate_t state{};
    while (std::mbrlen(bytes.data(), bytes.size(), &state) == static_cast<std::size_t>(-2)) {
        state = std::mbstate_t{};
        const int c = readByte(40);
        if (c < 0) break;
        bytes += static_cast<char>(c);
    }
    return bytes;
}

// One key in raw mode. Ctrl+D comes as a byte there and means what Escape means; Ctrl+C is the
// close request, which only the question about stopping a run answers (as Cancel).
Key readKey() {
    while (true) {
        const int c = readByte(-1);
        if (c == -1) return {KeyKind::End, {}};
        if (c == -2) return {KeyKind::Interrupt, {}};
        if (c < 0) continue;
        switch (c) {
            case 0x1B: return readEscape();
            case 0x03: return {KeyKind::Interrupt, {}};
            case 0x04: return {KeyKind::Escape, {}};
            case '\r':
            case '\n': return {KeyKind::Enter, {}};
            case 0x7F:
            case 0x08: return {KeyKind::Backspace, {}};
            case 0x15: return {KeyKind::ClearLine, {}};
            case '\t': return {KeyKind::Tab, {}};
            default: break;
        }
        if (c < 0x20) continue;
        return {KeyKind::Character, c < 0x80 ? std::string(1, static_cast<char>(c)) : readCharacter(c)};
    }
}

enum class LineResult { Line, End, Interrupted };
std::string pendingInput;

// One line of input outside raw mode (its LF or CR LF taken off); the last line may lack its LF.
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
        inputEnded = true;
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

// ---- The edit line -----------------------------------------------------------------------------

// The typed text as characters, so that Backspace removes a whole one.
struct EditLine {
    std::vector<std::string> characters;
    bool selected = false;  // the proposed text is selected: typing replaces it

    std::string text() const {
        std::string all;
        for (const std::string& c : characters) all += c;
        return all;
    }
    void set(std::string_view typed) {
        characters.clear();
        std::size_t i = 0;
        std::mbstate_t state{};
        while (i < typed.size()) {
            std::size_t length = 1;
            const unsigned char c = static_cast<unsigned char>(typed[i]);
            if (utf8) {
                length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            } else if (c >= 0x80) {
                const std::size_t n = std::mbrlen(typed.data() + i, typed.size() - i, &state);
                if (n != static_cast<std::size_t>(-1) && n != static_cast<std::size_t>(-2) && n > 0) length = n;
                state = std::mbstate_t{};
            }
            if (i + length > typed.size()) length = typed.size() - i;
            characters.emplace_back(typed.substr(i, length));
            i += length;
        }
    }
    // Handles an editing key; false when the key is not one for the edit line.
    bool apply(const Key& key) {
        switch (key.kind) {
            case KeyKind::Character:
                if (selected) characters.clear();
                selected = false;
                characters.push_back(key.text);
                return true;
            case KeyKind::Backspace:
                selected = false;
                if (!characters.empty()) characters.pop_back();
                return true;
            case KeyKind::ClearLine:
                selected = false;
                characters.clear();
                return true;
            case KeyKind::Left:
            case KeyKind::Right:
                selected = false;
                return true;
            default:
                return false;
        }
    }
    // "> " and as much of the end of the text as fits one row.
    std::string row() const {
        const std::size_t room = rowWidth() - 2;
        std::size_t used = 0, first = characters.size();
        while (first > 0) {
            const std::size_t w = fromTerminal(characters[first - 1]).size();
            if (used + w > room) break;
            used += w;
            --first;
        }
        std::string shown;
        for (std::size_t i = first; i < characters.size(); ++i) shown += characters[i];
        if (selected && !shown.empty()) return "> \x1b[7m" + shown + "\x1b[0m";
        return "> " + shown;
    }
};

// Reads an answer into line: in raw mode key by key (true on Enter), otherwise as one line of input.
// False when the user cancelled (Escape, Ctrl+D, end of input); Ctrl+C changes nothing here.
bool editAnswer(const std::vector<std::string>& head, EditLine& line) {
    if (readKeys) {
        while (true) {
            std::vector<std::string> rows = head;
            rows.push_back(line.row());
            drawDialog(rows, true);
            const Key key = readKey();
            if (key.kind == KeyKind::Enter) return true;
            if (key.kind == KeyKind::Escape || key.kind == KeyKind::End) return false;
            if (key.kind == KeyKind::Interrupt) continue;  // a close request outside a run is dropped
            line.apply(key);
        }
    }
    std::vector<std::string> rows = head;
    const std::string proposal = line.text();
    if (!proposal.empty()) rows.push_back("  [" + proposal + "]");
    rows.push_back("> ");
    showQuestion(rows);
    std::string typed;
    const LineResult result = readLine(typed);
    if (result != LineResult::Line) {
        echoAnswer("");
        return false;
    }
    echoAnswer(typed);
    if (typed.find('\x1b') != std::string::npos) return false;
    // An empty line takes what was proposed.
    if (!typed.empty()) line.set(typed);
    return true;
}

// ---- Message boxes -----------------------------------------------------------------------------

const char* iconWord(BoxIcon icon) { return icon == BoxIcon::Warning ? "警告" : "情報"; }
const char* buttonName(BoxAnswer answer) { return answer == BoxAnswer::Ok ? "OK" : "キャンセル"; }

std::vector<std::string> boxHead(std::string_view boxTitle, std::string_view text, BoxIcon icon) {
    std::vector<std::string> rows;
    addText(rows, "[" + std::string(boxTitle) + "]  " + iconWord(icon));
    addText(rows, text);
    return rows;
}

// The button row and the keys that work; the chosen button is bracketed (and reversed on a terminal).
std::vector<std::string> buttonRows(BoxButtons buttons, BoxAnswer chosen, BoxAnswer defaultAnswer) {
    auto button = [&](BoxAnswer answer) {
        const std::string name = toTerminal(buttonName(answer));
        if (answer != chosen) return "  " + name + "  ";
        if (drawInPlace) return "\x1b[7m[ " + name + " ]\x1b[0m";
        return "[ " + name + " ]";
    };
    std::vector<std::string> rows;
    if (buttons == BoxButtons::Ok) {
        rows.push_back("  " + button(BoxAnswer::Ok));
        addText(rows, "  (Enter で閉じる)");
        return rows;
    }
    rows.push_back("  " + button(BoxAnswer::Ok) + "  " + button(BoxAnswer::Cancel));
    std::string hint = "  既定: " + std::string(buttonName(defaultAnswer));
    hint += readKeys ? "  (←→ / o c で選択、Enter で決定)" : "  (o: OK / c: キャンセル / 空行: 既定)";
    addText(rows, hint);
    return rows;
}

BoxAnswer lineAnswer(const std::string& typed, BoxAnswer defaultAnswer, bool& understood) {
    understood = true;
    std::string word;
    for (const char c : typed) {
        if (c != ' ') word += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    if (word.empty()) return defaultAnswer;
    if (word == "o" || word == "ok" || word == "y" || word == "yes") return BoxAnswer::Ok;
    if (word == "c" || word == "cancel" || word == "n" || word == "no") return BoxAnswer::Cancel;
    if (typed.find('\x1b') != std::string::npos) return BoxAnswer::Cancel;
    understood = false;
    return defaultAnswer;
}

BoxAnswer askOkCancel(const std::vector<std::string>& head, BoxAnswer defaultAnswer) {
    BoxAnswer chosen = defaultAnswer;
    if (readKeys) {
        while (true) {
            std::vector<std::string> rows = head;
            for (std::string& row : buttonRows(BoxButtons::OkCancel, chosen, defaultAnswer)) rows.push_back(row);
            drawDialog(rows, false);
            const Key key = readKey();
            switch (key.kind) {
                case KeyKind::Enter: return chosen;
                case KeyKind::Escape:
                case KeyKind::Interrupt:
                case KeyKind::End: return BoxAnswer::Cancel;
                case KeyKind::Left:
                case KeyKind::Right:
                case KeyKind::Up:
                case KeyKind::Down:
                case KeyKind::Tab:
                    chosen = chosen == BoxAnswer::Ok ? BoxAnswer::Cancel : BoxAnswer::Ok;
                    break;
                case KeyKind::Character:
                    if (key.text == "o" || key.text == "O" || key.text == "y" || key.text == "Y") return BoxAnswer::Ok;
                    if (key.text == "c" || key.text == "C" || key.text == "n" || key.text == "N") return BoxAnswer::Cancel;
                    break;
                default: break;
            }
        }
    }
    std::vector<std::string> rows = head;
    for (std::string& row : buttonRows(BoxButtons::OkCancel, chosen, defaultAnswer)) rows.push_back(row);
    rows.push_back("> ");
    while (true) {
        showQuestion(rows);
        std::string typed;
        const LineResult result = readLine(typed);
        if (result != LineResult::Line) {
            echoAnswer("");
            return BoxAnswer::Cancel;
        }
        echoAnswer(typed);
        bool understood = false;
        const BoxAnswer answer = lineAnswer(typed, defaultAnswer, understood);
        if (understood) return answer;
        if (!drawInPlace) rows = {"> "};
    }
}

void waitForOk(const std::vector<std::string>& head) {
    std::vector<std::string> rows = head;
    for (std::string& row : buttonRows(BoxButtons::Ok, BoxAnswer::Ok, BoxAnswer::Ok)) rows.push_back(row);
    if (readKeys) {
        drawDialog(rows, false);
        while (true) {
            const KeyKind kind = readKey().kind;
            if (kind == KeyKind::Enter || kind == KeyKind::Escape || kind == KeyKind::End) return;
        }
    }
    if (drawInPlace) drawDialog(rows, false);
    else printPlain(rows);
    std::string typed;
    readLine(typed);
}

// ---- The save dialog's rules -------------------------------------------------------------------

// "~/" at the start stands for the home folder, as in the shell.
std::string expandHome(const std::string& typed) {
    if (typed == "~" || typed.rfind("~/", 0) == 0) {
        const char* home = std::getenv("HOME");
        if (home != nullptr && *home != '\0') return std::string(home) + typed.substr(1);
    }
    return typed;
}

// Why a typed path cannot be saved to (code page 932), or "" when it can.
std::string pathProblem(const std::string& path) {
    if (path.empty()) return "ファイル名を入力してください。";
    struct stat info {};
    if (path.back() == '/' || (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
        return "フォルダです。ファイル名まで入力してください: " + fromTerminal(path);
    }
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return "フォルダがありません: " + fromTerminal(folder) + "\rパスを確かめて、もう一度入力してください。";
    }
    return "";
}

// ---- The seam ------------------------------------------------------------------------------

void startPlatform() {
    std::setlocale(LC_CTYPE, "");
    codeset = nl_langinfo(CODESET);
    // The C locale claims ASCII, where every Japanese text would be question marks; terminals in
    // such sessions are UTF-8 in practice.
    utf8 = codeset == "UTF-8" || codeset == "utf8" || codeset == "ANSI_X3.4-1968" || codeset.empty();

    const char* term = std::getenv("TERM");
    drawInPlace = isatty(STDOUT_FILENO) && !(term != nullptr && std::strcmp(term, "dumb") == 0);
    readKeys = drawInPlace && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &savedMode) == 0;

    handle(SIGINT, onInterrupt);
    handle(SIGTERM, onFatal);
    handle(SIGHUP, onFatal);
    handle(SIGQUIT, onFatal);
    if (readKeys) {
        runMode = savedMode;
        runMode.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
        runMode.c_lflag |= ISIG;
        keyMode = runMode;
        keyMode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ISIG | IEXTEN));
        keyMode.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON));
        keyMode.c_cc[VMIN] = 1;
        keyMode.c_cc[VTIME] = 0;
        modeChanged = true;
        tcsetattr(STDIN_FILENO, TCSANOW, &runMode);
        handle(SIGTSTP, onStop);
    }
    std::atexit(restoreAtExit);
    // Keep the terminal's own title to give it back at the end.
    if (drawInPlace) writeAll("\x1b[22;0t" + std::string(HideCursor));
}

void endPlatform() {
    if (drawInPlace) writeAll("\x1b[23;0t");
    restoreTerminalNow();
    modeChanged = false;
}

bool createConsoleFont(std::string_view, std::int32_t) { return true; }  // the terminal's own font

bool openMainWindow(std::string_view windowTitle, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    windowOpen = true;
    title = windowTitle;
    showTitle();
    return true;
}

void createTextArea(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    if (windowOpen) areaMade = true;
}

void applyConsoleFont() {}

void setTextAreaText(std::string_view text) {
    if (!windowOpen || !areaMade) return;
    areaText = text;
    if (drawInPlace) drawWindow();
    else printNewLines();
}

void setMainWindowTitle(std::string_view newTitle) {
    if (!windowOpen) return;
    title = newTitle;
    showTitle();
}

void closeMainWindow() {
    // The last lines stay on the screen; the shell continues beneath them.
    windowOpen = false;
    areaMade = false;
    if (drawInPlace) writeAll(ShowCursor);
}

std::string inputBox(std::string_view boxTitle, std::string_view prompt, std::string_view defaultText) {
    beginDialog();
    std::vector<std::string> head;
    addText(head, "[" + std::string(boxTitle) + "]" + (readKeys ? "   Enter: OK  Esc: 取消" : ""));
    addText(head, prompt);
    EditLine line;
    line.set(toTerminal(defaultText));
    const bool confirmed = editAnswer(head, line);
    endDialog();
    return confirmed ? fromTerminal(line.text()) : std::string();
}

BoxAnswer messageBox(std::string_view boxTitle, std::string_view text, BoxIcon icon, BoxButtons buttons,
                     BoxAnswer defaultAnswer) {
    beginDialog();
    const std::vector<std::string> head = boxHead(boxTitle, text, icon);
    BoxAnswer answer = BoxAnswer::Ok;
    if (buttons == BoxButtons::Ok) waitForOk(head);
    else answer = askOkCancel(head, defaultAnswer);
    endDialog();
    return answer;
}

FilePath saveFileDialog(std::string_view dialogTitle, const FilePath& folder, std::string_view fileName,
                        std::string_view typeDescription, std::string_view) {
    beginDialog();
    const std::string proposal = folder.native + std::string(fileName);
    std::vector<std::string> head;
    addText(head, "[" + std::string(dialogTitle) + "]   " + std::string(typeDescription));
    addText(head, readKeys ? "保存するファイル (Enter: 保存  Esc: 取消  入力すると置き換え、BS で編集)"
                           : "保存するファイル (空行: このまま保存  Esc: 取消)");
    EditLine line;
    line.set(proposal);
    line.selected = true;
    FilePath chosen;
    std::vector<std::string> rows = head;
    while (editAnswer(rows, line)) {
        const std::string typed = line.text();
        if (typed == proposal) {
            chosen = FilePath{proposal, folder.shown + std::string(fileName)};
            break;
        }
        const std::string path = expandHome(typed);
        const std::string problem = pathProblem(path);
        if (problem.empty()) {
            chosen = FilePath{path, fromTerminal(path)};
            break;
        }
        // Ask again, the problem said above the path typed (plain output already shows the head).
        rows = drawInPlace ? head : std::vector<std::string>{};
        addText(rows, "! " + problem);
        line.selected = true;
    }
    endDialog();
    return chosen;
}

platform::WindowEvent pollWindowEvent() {
    if (!closeRequested) return platform::WindowEvent::None;
    closeRequested = 0;
    return platform::WindowEvent::CloseRequest;
}

}  // namespace

const frontends::FrontEnd frontEnd{
    .startPlatform = startPlatform, .endPlatform = endPlatform, .createConsoleFont = createConsoleFont,
    .openMainWindow = openMainWindow, .createTextArea = createTextArea, .applyConsoleFont = applyConsoleFont,
    .setTextAreaText = setTextAreaText, .setMainWindowTitle = setMainWindowTitle, .closeMainWindow = closeMainWindow,
    .inputBox = inputBox, .messageBox = messageBox, .saveFileDialog = saveFileDialog,
    .pollWindowEvent = pollWindowEvent};

}  // namespace termui
