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
namespace {

bool windowOpen = false;
Window window;
std::string areaLines;  // the text area's own text, beneath which the status line shows

void startPlatform() { openTerminal(); }
void endPlatform() { closeTerminal(); }

bool createConsoleFont(std::string_view, std::int32_t) { return true; }  // the terminal's own font

bool openMainWindow(std::string_view title, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    windowOpen = true;
    window.title = title;
    showTitle(window);
    return true;
}

void createTextArea(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    if (windowOpen) window.hasArea = true;
    areaLines.clear();
}

void applyConsoleFont() {}

void setTextAreaText(std::string_view text) {
    if (!windowOpen || !window.hasArea) return;
    areaLines = text;
    window.areaText = areaLines;
    showAreaText(window);
}

void setStatusLine(std::string_view text) {
    if (!windowOpen || !window.hasArea) return;
    window.areaText = areaLines + std::string(text);
    showAreaText(window);
}

void setMainWindowTitle(std::string_view title) {
    if (!windowOpen) return;
    window.title = title;
    showTitle(window);
}

void closeMainWindow() {
    // The last lines stay on the screen; the shell continues beneath them.
    windowOpen = false;
    window.hasArea = false;
    if (drawInPlace) writeAll(ShowCursor);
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
