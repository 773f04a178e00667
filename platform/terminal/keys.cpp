// Dialogs answered key by key on a terminal in raw mode: the keys, the edit line and the box buttons.
#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/terminal/answers.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/terminal.h"

namespace termui {
namespace {

using platform::BoxAnswer;

// ---- Bytes and keys

// One byte, or -1 at the end of input, -2 on Ctrl+C by signal, -3 when none came in time, -4 when
// the terminal was resized while waiting for the next key. What the terminal has is read at once,
// so that a paste costs a read a buffer, not a read a byte.
int readByte(int timeoutMs) {
    if (state.keysNext == state.keysEnd) {
        switch (waitForInput(timeoutMs)) {
            case Wait::End: return -1;
            case Wait::Interrupted: return -2;
            case Wait::Timeout: return -3;
            case Wait::Resized: return -4;
            case Wait::Ready: break;
        }
        state.keysNext = 0;
        state.keysEnd = readInput(state.keys, sizeof state.keys);
        if (state.keysEnd == 0) return -1;
    }
    return static_cast<unsigned char>(state.keys[state.keysNext++]);
}

// The byte just read, to be read again.
void unreadByte() { --state.keysNext; }

// True when keys have come that are not read yet: a paste goes on.
bool moreKeys() { return state.keysNext < state.keysEnd || waitForInput(0) == Wait::Ready; }

enum class KeyKind {
    Character, Enter, Escape, Interrupt, Backspace, Delete, ClearLine, Left, Right, Home, End, Up, Down, Tab,
    InputEnded, Resize, Other
};
struct Key {
    KeyKind kind = KeyKind::Other;
    std::string text;  // a Character: its bytes in the terminal's encoding
};

// The rest of an escape sequence; an Escape alone has nothing following it at once. Home and End
// come in the forms terminals send (CSI H, SS3 H, CSI 1 ~, CSI 7 ~ and the like), with or without
// modifiers (CSI 1;5 D is Ctrl+Left: a move left all the same).
Key readEscape() {
    const int next = readByte(40);
    if (next < 0) return {KeyKind::Escape, {}};
    if (next != '[' && next != 'O') return {KeyKind::Other, {}};
    int c = 0, first = 0;  // the final byte, and the first number before it
    bool inFirst = true;
    while (true) {
        c = readByte(40);
        if (c < 0) return {KeyKind::Other, {}};
        if (c >= 0x40 && c <= 0x7E) break;
        if (c >= '0' && c <= '9' && inFirst) first = std::min(first * 10 + (c - '0'), 1000);
        else inFirst = false;
    }
    switch (c) {
        case 'A': return {KeyKind::Up, {}};
        case 'B': return {KeyKind::Down, {}};
        case 'C': return {KeyKind::Right, {}};
        case 'D': return {KeyKind::Left, {}};
        case 'H': return {KeyKind::Home, {}};
        case 'F': return {KeyKind::End, {}};
        case '~':
            if (first == 1 || first == 7) return {KeyKind::Home, {}};
            if (first == 4 || first == 8) return {KeyKind::End, {}};
            if (first == 3) return {KeyKind::Delete, {}};
            return {KeyKind::Other, {}};
        default: return {KeyKind::Other, {}};
    }
}

// Bytes of a UTF-8 character by its first byte.
std::size_t utf8Length(int lead) { return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1; }

// The remaining bytes of a multi-byte character that began with lead.
std::string readCharacter(int lead) {
    std::string bytes(1, static_cast<char>(lead));
    if (state.utf8) {
        while (bytes.size() < utf8Length(lead)) {
            const int c = readByte(40);
            if (c < 0x80 || c > 0xBF) {
                if (c >= 0) unreadByte();
                break;
            }
            bytes += static_cast<char>(c);
        }
        return bytes;
    }
    std::mbstate_t shift{};
    while (std::mbrlen(bytes.data(), bytes.size(), &shift) == static_cast<std::size_t>(-2)) {
        shift = std::mbstate_t{};
        const int c = readByte(40);
        if (c < 0) break;
        bytes += static_cast<char>(c);
    }
    return bytes;
}

// One key, or Resize when the dialog has to be drawn again first. Ctrl+D comes as a byte in raw
// mode and means what Escape means; so does Ctrl+C, except in the OK/Cancel question (see choose).
// Ctrl+Z stops the program as it does outside raw mode; when it goes on, the dialog is drawn again.
Key readKey() {
    while (true) {
        const int c = readByte(-1);
        if (c == -1) return {KeyKind::InputEnded, {}};
        if (c == -2) return {KeyKind::Interrupt, {}};
        if (c == -4) return {KeyKind::Resize, {}};
        if (c < 0) continue;
        switch (c) {
            case 0x1B: return readEscape();
            case 0x01: return {KeyKind::Home, {}};
            case 0x03: return {KeyKind::Interrupt, {}};
            case 0x04: return {KeyKind::Escape, {}};
            case 0x05: return {KeyKind::End, {}};
            case '\r':
            case '\n': return {KeyKind::Enter, {}};
            case 0x7F:
            case 0x08: return {KeyKind::Backspace, {}};
            case 0x15: return {KeyKind::ClearLine, {}};
            case '\t': return {KeyKind::Tab, {}};
            case 0x1A:
                suspend();
                return {KeyKind::Resize, {}};
            default: break;
        }
        if (c < 0x20) continue;
        return {KeyKind::Character, c < 0x80 ? std::string(1, static_cast<char>(c)) : readCharacter(c)};
    }
}

// ---- The edit line

// The typed text as characters, so that each key moves over or removes a whole one, and the place
// of the cursor among them. It takes characters until it holds more than AnswerLimit bytes: a
// longer paste stays too long to be taken, in bounded memory.
struct EditLine {
    std::vector<std::string> characters;
    std::size_t bytes = 0;  // of all characters
    std::size_t cursor = 0;  // characters before the cursor
    bool selected = false;  // the proposed text is selected: typing replaces it

    std::string text() const {
        std::string all;
        for (const std::string& c : characters) all += c;
        return all;
    }
    void erase(std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) bytes -= characters[i].size();
        characters.erase(characters.begin() + static_cast<std::ptrdiff_t>(from),
                         characters.begin() + static_cast<std::ptrdiff_t>(to));
        if (cursor > to) cursor -= to - from;
        else if (cursor > from) cursor = from;
    }
    void insert(std::string character) {
        if (bytes > AnswerLimit) return;
        bytes += character.size();
        characters.insert(characters.begin() + static_cast<std::ptrdiff_t>(cursor), std::move(character));
        ++cursor;
    }
    void set(std::string_view typed) {
        erase(0, characters.size());
        std::size_t i = 0;
        std::mbstate_t shift{};
        while (i < typed.size()) {
            std::size_t length = 1;
            const unsigned char c = static_cast<unsigned char>(typed[i]);
            if (state.utf8) {
                length = utf8Length(c);
            } else if (c >= 0x80) {
                const std::size_t n = std::mbrlen(typed.data() + i, typed.size() - i, &shift);
                if (n != static_cast<std::size_t>(-1) && n != static_cast<std::size_t>(-2) && n > 0) length = n;
                shift = std::mbstate_t{};
            }
            if (i + length > typed.size()) length = typed.size() - i;
            insert(std::string(typed.substr(i, length)));
            i += length;
        }
    }
    // Handles an editing key, as readline does; other keys change nothing. Any of them ends the
    // selection; typing replaces the selected text, and the other keys edit it from its end.
    void apply(const Key& key) {
        const bool wasSelected = selected;
        selected = false;
        switch (key.kind) {
            case KeyKind::Character:
                if (wasSelected) erase(0, characters.size());
                insert(key.text);
                break;
            case KeyKind::Backspace:
                if (cursor > 0) erase(cursor - 1, cursor);
                break;
            case KeyKind::Delete:
                if (cursor < characters.size()) erase(cursor, cursor + 1);
                break;
            case KeyKind::ClearLine: erase(0, cursor); break;
            case KeyKind::Left:
                if (cursor > 0) --cursor;
                break;
            case KeyKind::Right:
                if (cursor < characters.size()) ++cursor;
                break;
            case KeyKind::Home: cursor = 0; break;
            case KeyKind::End: cursor = characters.size(); break;
            default: selected = wasSelected; break;
        }
    }
    // Columns a character takes, its control characters written out.
    static std::size_t width(const std::string& character) {
        return fromTerminal(escapeControls(character, Encoding::Terminal)).size();
    }
    // "> " and as much of the text around the cursor as fits one row: its end while the cursor is
    // within it, else from the cursor on. cursorBack: the columns from the cursor to the row's end.
    std::string row(std::size_t& cursorBack) const {
        const std::size_t room = rowWidth() - 2;
        std::size_t first = characters.size(), last = characters.size(), used = 0;
        while (first > 0 && used + width(characters[first - 1]) <= room) used += width(characters[--first]);
        if (cursor < first) {
            first = last = cursor;
            used = 0;
            while (last < characters.size() && used + width(characters[last]) <= room) {
                used += width(characters[last++]);
            }
        }
        std::string shown;
        cursorBack = 0;
        for (std::size_t i = first; i < last; ++i) {
            const std::string character = escapeControls(characters[i], Encoding::Terminal);
            if (i >= cursor) cursorBack += fromTerminal(character).size();
            shown += character;
        }
        if (selected && !shown.empty()) return "> \x1b[7m" + shown + "\x1b[0m";
        return "> " + shown;
    }
};

bool cancels(KeyKind kind) {
    return kind == KeyKind::Escape || kind == KeyKind::Interrupt || kind == KeyKind::InputEnded;
}

// Enter confirms; Escape, Ctrl+D and Ctrl+C cancel.
bool edit(const RowsOf& head, std::string& text, bool selected) {
    EditLine line;
    line.set(text);
    line.selected = selected;
    bool mustDraw = true;  // a resize or a stop is drawn at once, keys waiting or not
    while (true) {
        // A paste is drawn once, when its last key has been taken.
        if (mustDraw || !moreKeys()) {
            Rows rows = head();
            std::size_t cursorBack = 0;
            rows.push_back(line.row(cursorBack));
            drawDialog(rows, true, cursorBack);
        }
        const Key key = readKey();
        mustDraw = key.kind == KeyKind::Resize;
        if (key.kind == KeyKind::Enter) break;
        if (cancels(key.kind)) return false;
        line.apply(key);
    }
    text = line.text();
    return true;
}

// ---- The box buttons

// The hint below the buttons names every key that does something here: the arrows (and Tab) only
// move the choice, Enter answers with it, and the letters and Escape answer at once. In the question
// about stopping a run, OK ends the run: its keys must not read as a mere choice. That question is
// the only OK/Cancel box and Ctrl+C opens it, so Ctrl+C once more confirms, as a second Ctrl+C
// stops a program in a terminal; it has a row of its own, as the first is full at 80 columns.
const char ChoiceKeys[] = "  (←→: 選択  Enter: 決定  o y: OK  c n Esc: キャンセル)\r  (もう一度 Ctrl+C: OK)";

BoxAnswer choose(const RowsOf& head, BoxAnswer defaultAnswer) {
    BoxAnswer chosen = defaultAnswer;
    while (true) {
        drawDialog(choiceRows(head(), chosen, defaultAnswer, ChoiceKeys), false);
        const Key key = readKey();
        switch (key.kind) {
            case KeyKind::Enter: return chosen;
            case KeyKind::Interrupt: return BoxAnswer::Ok;
            case KeyKind::Escape:
            case KeyKind::InputEnded: return BoxAnswer::Cancel;
            case KeyKind::Left:
            case KeyKind::Right:
            case KeyKind::Up:
            case KeyKind::Down:
            case KeyKind::Tab: chosen = chosen == BoxAnswer::Ok ? BoxAnswer::Cancel : BoxAnswer::Ok; break;
            case KeyKind::Character:
                if (key.text == "o" || key.text == "O" || key.text == "y" || key.text == "Y") return BoxAnswer::Ok;
                if (key.text == "c" || key.text == "C" || key.text == "n" || key.text == "N") return BoxAnswer::Cancel;
                break;
            default: break;
        }
    }
}

void acknowledge(const RowsOf& box) {
    while (true) {
        drawDialog(box(), false);
        const KeyKind kind = readKey().kind;
        if (kind == KeyKind::Enter || cancels(kind)) return;
    }
}

}  // namespace

const Answering byKeys{.edit = edit, .choose = choose, .acknowledge = acknowledge,
                       .inputKeys = "   Enter: OK  Esc: 取消",
                       .saveKeys = "(Enter: 保存  Esc: 取消  入力すると置き換え、BS で編集)"};

}  // namespace termui
