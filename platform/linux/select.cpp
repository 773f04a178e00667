// Picks the Qt window or the terminal once at start-up; the toolkit's half of the seam goes to it.
#include "platform/linux/front_ends.h"
#include "platform/platform.h"

namespace platform {
namespace {
// Never null: it starts at a static table whose address is fixed before any code runs, so the
// forwards below call through it without a check, even ahead of startPlatform.
const frontends::FrontEnd* chosen = &termui::frontEnd;
}

void startPlatform() {
    // The display is probed only here, and the choice must be stored before the next line so that
    // the front end being started is the one every later call reaches.
    chosen = qtui::displayReachable() ? &qtui::frontEnd : &termui::frontEnd;
    chosen->startPlatform();
}

void endPlatform() { chosen->endPlatform(); }
// Text passes through as code page 932 bytes; converting it is left to the chosen front end.
bool createConsoleFont(std::string_view faceName, std::int32_t points) {
    return chosen->createConsoleFont(faceName, points);
}
bool openMainWindow(std::string_view title, std::int32_t left, std::int32_t top, std::int32_t clientWidth,
                    std::int32_t clientHeight) {
    return chosen->openMainWindow(title, left, top, clientWidth, clientHeight);
}
void createTextArea(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
    chosen->createTextArea(left, top, width, height);
}
void applyConsoleFont() { chosen->applyConsoleFont(); }
void setTextAreaText(std::string_view text) { chosen->setTextAreaText(text); }
// No text or paint time is kept here, so a waiting status line is the front end's to paint before
// a dialog or closing.
void setStatusLine(std::string_view text) { chosen->setStatusLine(text); }
void setMainWindowTitle(std::string_view title) { chosen->setMainWindowTitle(title); }
void closeMainWindow() { chosen->closeMainWindow(); }
std::string inputBox(std::string_view title, std::string_view prompt, std::string_view defaultText) {
    return chosen->inputBox(title, prompt, defaultText);
}
BoxAnswer messageBox(std::string_view title, std::string_view text, BoxIcon icon, BoxButtons buttons,
                     BoxAnswer defaultAnswer) {
    return chosen->messageBox(title, text, icon, buttons, defaultAnswer);
}
FilePath saveFileDialog(std::string_view title, const FilePath& folder, std::string_view fileName,
                        std::string_view typeDescription, std::string_view typePattern) {
    return chosen->saveFileDialog(title, folder, fileName, typeDescription, typePattern);
}
// One call takes at most one event, so this must not loop.
WindowEvent pollWindowEvent() { return chosen->pollWindowEvent(); }

}  // namespace platform
