// What the terminal shows: the window's rows and, beneath them, the rows of an open dialog.
//
// The window is a block of rows (a title bar, then the text area) redrawn in place, or written once
// each as plain lines where standard output is no terminal; a dialog likewise. In place, the window
// and the open dialog are one block that never outgrows the screen, drawn from the screen's top
// again after the terminal was resized.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/terminal/state.h"

namespace termui {

// Makes a dialog's rows for the screen's width at the time: made again when the terminal is resized.
using RowsOf = std::function<Rows()>;

// Text from outside the program (a path, a typed line) with each control character written out
// (\e, \n, \x7F, ...), so that none reaches the terminal raw to move its cursor or set its title or
// colours. The text is code page 932 (whose two-byte characters hold no control byte), or in the
// terminal's encoding, whose C1 controls are written out too where it has them (UTF-8, ISO 8859).
enum class Encoding { Cp932, Terminal };
std::string escapeControls(std::string_view text, Encoding encoding);

// The columns a row may fill.
std::size_t rowWidth();
// A code page 932 text in which each CR ends a line, wrapped into rows at spaces where it can; any
// other control character is written out.
void addText(Rows& rows, std::string_view cp932Text);

// ---- The main window

// The window (state.window) with its new title or text; redrawn from now on, with any dialog beneath it.
void showTitle();
void showAreaText();
// The window with a new status line beneath its text (already in state.window.areaText). Drawn in
// place by the windows' rule: it waits while the rows were drawn less than StatusHoldMs ago, until
// the next draw (a dialog, a title, the window's end); as plain output every one is written.
void showStatusLine(std::string_view cp932Line);
// The status line that waits, drawn now.
void showHeldStatus();
// Draws the whole screen again when the terminal was resized since it was last drawn.
void redrawIfResized();

// ---- Dialogs beneath it

// Redraws the open dialog in place, the window above it; the cursor stays at the end of its last
// row, or cursorBack columns before it.
void drawDialog(const Rows& rows, bool cursorVisible, std::size_t cursorBack = 0);
// Takes the open dialog off the screen; nothing when none is drawn.
void eraseDialog();
// A dialog whose last row is the place to type: drawn in place, or as plain lines.
void showQuestion(const Rows& rows);
// A dialog to be dismissed: drawn in place, or as plain lines.
void showBox(const Rows& rows);
// What of rows has to be shown again when a dialog asks once more: all of it when drawn in place,
// nothing on plain output, where it stays above.
Rows shownAgain(const Rows& rows);

const char* buttonName(platform::BoxAnswer answer);
// The row of buttons, the chosen one bracketed (and reversed when drawn in place).
std::string buttonRow(platform::BoxButtons buttons, platform::BoxAnswer chosen);
// The OK/Cancel box: head, its buttons, the default and the keys that answer it.
Rows choiceRows(const Rows& head, platform::BoxAnswer chosen, platform::BoxAnswer defaultAnswer,
                std::string_view keys);

}  // namespace termui
