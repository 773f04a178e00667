// The terminal front end of the Linux executables: the seam's window half on a text terminal.
//
// On a terminal the window is a block of rows at the bottom of the screen (a title bar, then the
// text area) that is redrawn in place, and dialogs open beneath it. When standard output is not a
// terminal the same texts are written as plain lines, each once, and answers are read line by line.
#include "platform/linux/front_ends.h"
#include "platform/terminal/dialogs.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/terminal.h"

namespace termui {

TerminalState state;

namespace {

void startPlatform() { openTerminal(); }
void endPlatform() { closeTerminal(); }

bool createConsoleFont(std::string_view, std::int32_t) { return true; }  // the terminal's own font

bool openMainWindow(std::string_view title, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    state.window.open = true;
    state.window.title = title;
    showTitle();
    return true;
}

void createTextArea(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    if (state.window.open) state.window.hasArea = true;
    state.window.areaLines.clear();
}

void applyConsoleFont() {}

void setTextAreaText(std::string_view text) {
    if (!state.window.open || !state.window.hasArea) return;
    state.window.areaLines = text;
    state.window.areaText = state.window.areaLines;
    showAreaText();
}

void setStatusLine(std::string_view text) {
    if (!state.window.open || !state.window.hasArea) return;
    state.window.areaText = state.window.areaLines;
    state.window.areaText += text;
    showStatusLine(text);
}

void setMainWindowTitle(std::string_view title) {
    if (!state.window.open) return;
    state.window.title = title;
    showTitle();
}

void closeMainWindow() {
    // The last lines stay on the screen, the newest status line among them; the shell continues
    // beneath them.
    showHeldStatus();
    flushOutput();
    state.window.open = false;
    state.window.hasArea = false;
    if (state.drawInPlace) writeAll(ShowCursor);
}

// The run's checks are where a resize is drawn while no dialog is open.
platform::WindowEvent pollWindowEvent() {
    redrawIfResized();
    return takeCloseRequest() ? platform::WindowEvent::CloseRequest : platform::WindowEvent::None;
}

}  // namespace

const frontends::FrontEnd frontEnd{
    .startPlatform = startPlatform, .endPlatform = endPlatform, .createConsoleFont = createConsoleFont,
    .openMainWindow = openMainWindow, .createTextArea = createTextArea, .applyConsoleFont = applyConsoleFont,
    .setTextAreaText = setTextAreaText, .setStatusLine = setStatusLine, .setMainWindowTitle = setMainWindowTitle, .closeMainWindow = closeMainWindow,
    .inputBox = inputBox, .messageBox = messageBox, .saveFileDialog = saveFileDialog,
    .pollWindowEvent = pollWindowEvent};

}  // namespace termui
