// What the terminal shows: the window's rows redrawn in place (or its new lines printed), dialogs beneath.
#include "platform/terminal/screen.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/terminal/terminal.h"

namespace termui {
namespace {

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

winsize terminalSize() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) size = winsize{};
    if (size.ws_col == 0) size.ws_col = 80;
    if (size.ws_row == 0) size.ws_row = 24;
    return size;
}

// ---- The main window

std::string titleRow(const std::string& title, std::size_t width) {
    std::string shown = " " + escapeControls(title, Encoding::Cp932);
    if (shown.size() + 1 > width) shown.resize(width > 1 ? width - 1 : 0);
    while (shown.size() < width) shown += ' ';
    return "\x1b[7m" + toTerminal(shown) + "\x1b[0m";
}

// ---- The block drawn in place: the window's rows, then the open dialog's

// At most height rows. What does not fit goes from the top, but the title bar stays: the newest
// text and the dialog's place to type are at the bottom.
void fitHeight(Rows& rows, std::size_t height, bool keepFirst) {
    if (rows.size() <= height) return;
    const std::size_t kept = keepFirst && height >= 2 ? 1 : 0;
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(kept),
               rows.begin() + static_cast<std::ptrdiff_t>(rows.size() - (height - kept)));
}

// Draws the whole block over what was drawn last. Without a dialog the cursor waits at the start of
// the row beneath, where a dialog opens; with one it stays at the end of its last row. The block
// never grows taller than the screen, so no row of it scrolls away and every redraw finds its top.
// After a resize the terminal may have moved or wrapped what it showed: the block is then drawn from
// the screen's top, over everything (fromTop).
void drawBlock(bool fromTop) {
    const bool resumed = takeResumed();
    const winsize size = terminalSize();
    const std::size_t width = rowWidth();
    Rows rows;
    if (state.windowShown) {
        rows.push_back(titleRow(state.window.title, width));
        if (state.window.hasArea) addText(rows, state.window.areaText);
    }
    rows.insert(rows.end(), state.dialog.begin(), state.dialog.end());
    const std::size_t beneath = state.dialogOpen ? 0 : 1;
    fitHeight(rows, size.ws_row > beneath ? size.ws_row - beneath : 1, state.windowShown);

    // Line wrap is off while the block is drawn: a terminal made narrower shows each row cut at its
    // edge until the resize is seen, instead of wrapping it into two, which would push the block
    // down a row each redraw and the rows above into the scrollback.
    std::string out = "\x1b[?7l";
    if (fromTop) out += "\x1b[H";
    else if (resumed) out += "\r";  // the shell's lines are above: start anew beneath them
    else out += "\r" + (state.cursorUp > 0 ? "\x1b[" + std::to_string(state.cursorUp) + "A" : std::string());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        out += "\x1b[2K" + rows[i];
        if (i + 1 < rows.size() || beneath > 0) out += "\r\n";
    }
    out += "\x1b[J\x1b[?7h";
    if (state.dialogOpen && state.cursorBack > 0) out += "\x1b[" + std::to_string(state.cursorBack) + "D";
    out += state.cursorVisible ? ShowCursor : HideCursor;
    state.cursorUp = rows.empty() ? 0 : rows.size() - 1 + beneath;
    writeAll(out);
    state.blockDrawn = {nowMs(), true};
    state.statusHeld = false;
}

void redraw() {
    if (state.drawInPlace) drawBlock(takeResized());
}

// Plain output: each retained line once, as it arrives, and every status line.
void printNewLines(const std::string& areaText) {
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
    while (dropped < state.linesPrinted.size()) {
        const std::size_t keep = state.linesPrinted.size() - dropped;
        bool same = keep <= lines.size();
        for (std::size_t i = 0; same && i < keep; ++i) same = state.linesPrinted[dropped + i] == lines[i];
        if (same) break;
        ++dropped;
    }
    std::string out;
    for (std::size_t i = state.linesPrinted.size() - dropped; i < lines.size(); ++i) {
        out += toTerminal(escapeControls(lines[i], Encoding::Cp932)) + "\n";
    }
    if (hasStatus) out += toTerminal(escapeControls(status, Encoding::Cp932)) + "\n";
    state.linesPrinted = std::move(lines);
    writeAll(out);
}

// ---- Dialogs

void printPlain(const Rows& rows) {
    std::string out;
    for (const std::string& row : rows) out += row + "\n";
    writeAll(out);
}

}  // namespace

std::string escapeControls(std::string_view text, Encoding encoding) {
    const bool terminal = encoding == Encoding::Terminal;
    const bool c1Utf8 = terminal && state.utf8;
    const bool c1Bytes = terminal && !state.utf8 && state.codeset.rfind("ISO-8859", 0) == 0;
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool c1InUtf8 = c1Utf8 && c == 0xC2 && i + 1 < text.size() &&
                              static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                              static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c1InUtf8) {
            const unsigned char code = static_cast<unsigned char>(text[++i]);
            out += "\\u00";
            out += Hex[code >> 4];
            out += Hex[code & 15];
            continue;
        }
        if (c >= 0x20 && c != 0x7F && !(c1Bytes && c >= 0x80 && c <= 0x9F)) {
            out += static_cast<char>(c);
            continue;
        }
        static constexpr char Named[] = "abtnvfr";  // BEL to CR, 7 to 13
        out += '\\';
        if (c >= 7 && c <= 13) {
            out += Named[c - 7];
        } else if (c == 0x1B) {
            out += 'e';
        } else {
            out += 'x';
            out += Hex[c >> 4];
            out += Hex[c & 15];
        }
    }
    return out;
}

// Rows stop one column short of the edge, so that no terminal wraps them on its own.
std::size_t rowWidth() {
    const std::size_t columns = terminalSize().ws_col;
    return columns > 11 ? columns - 1 : 10;
}

void addText(Rows& rows, std::string_view cp932Text) {
    const std::size_t width = rowWidth();
    for (const std::string& line : splitLines(cp932Text)) {
        for (const std::string& row : wrapLine(escapeControls(line, Encoding::Cp932), width)) {
            rows.push_back(toTerminal(row));
        }
    }
}

void showTitle() {
    if (state.drawInPlace) {
        writeAll("\x1b]0;" + toTerminal(escapeControls(state.window.title, Encoding::Cp932)) + "\x07");
        state.windowShown = true;
        redraw();
    } else {
        writeAll("== " + toTerminal(escapeControls(state.window.title, Encoding::Cp932)) + " ==\n");
    }
}

void showAreaText() {
    if (!state.drawInPlace) {
        printNewLines(state.window.areaText);
        return;
    }
    state.windowShown = true;
    redraw();
}

void showStatusLine(std::string_view cp932Line) {
    if (!state.drawInPlace) {
        writeAll(toTerminal(escapeControls(cp932Line, Encoding::Cp932)) + "\n");
        return;
    }
    state.windowShown = true;
    if (windowrules::holdStatusLine(state.blockDrawn, nowMs())) {
        state.statusHeld = true;
        return;
    }
    redraw();
}

void showHeldStatus() {
    if (state.statusHeld) redraw();
}

void redrawIfResized() {
    if (state.drawInPlace && takeResized()) drawBlock(true);
}

void drawDialog(const Rows& rows, bool cursorVisible, std::size_t cursorBack) {
    state.dialog = rows;
    state.dialogOpen = true;
    state.cursorVisible = cursorVisible;
    state.cursorBack = cursorBack;
    redraw();
}

void eraseDialog() {
    if (!state.dialogOpen) return;
    state.dialog.clear();
    state.dialogOpen = false;
    state.cursorVisible = false;
    state.cursorBack = 0;
    redraw();
}

void showQuestion(const Rows& rows) {
    if (state.drawInPlace) {
        drawDialog(rows, true);
        return;
    }
    std::string out;
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) out += rows[i] + "\n";
    writeAll(out + rows.back());
}

void showBox(const Rows& rows) {
    if (state.drawInPlace) drawDialog(rows, false);
    else printPlain(rows);
}

Rows shownAgain(const Rows& rows) { return state.drawInPlace ? rows : Rows{}; }

const char* buttonName(platform::BoxAnswer answer) { return answer == platform::BoxAnswer::Ok ? "OK" : "キャンセル"; }

std::string buttonRow(platform::BoxButtons buttons, platform::BoxAnswer chosen) {
    auto button = [&](platform::BoxAnswer answer) {
        const std::string name = toTerminal(buttonName(answer));
        if (answer != chosen) return "  " + name + "  ";
        if (state.drawInPlace) return "\x1b[7m[ " + name + " ]\x1b[0m";
        return "[ " + name + " ]";
    };
    std::string row = "  " + button(platform::BoxAnswer::Ok);
    if (buttons == platform::BoxButtons::OkCancel) row += "  " + button(platform::BoxAnswer::Cancel);
    return row;
}

Rows choiceRows(const Rows& head, platform::BoxAnswer chosen, platform::BoxAnswer defaultAnswer,
                std::string_view keys) {
    Rows rows = head;
    rows.push_back(buttonRow(platform::BoxButtons::OkCancel, chosen));
    addText(rows, "  既定: " + std::string(buttonName(defaultAnswer)) + std::string(keys));
    return rows;
}

}  // namespace termui
