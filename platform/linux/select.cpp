// Picks the Qt window or the terminal once at start-up and forwards the toolkit's half of the seam.
#include "platform/linux/front_ends.h"
#include "platform/platform.h"

namespace platform {
namespace {
bool useQt = false;
}

void startPlatform() {
    useQt = qtui::displayReachable();
    if (useQt) qtui::startPlatform();
    else termui::startPlatform();
}

#define FORWARD(call) return useQt ? qtui::call : termui::call

void endPlatform() { FORWARD(endPlatform()); }
bool createConsoleFont(std::string_view faceName, std::int32_t points) {
    FORWARD(createConsoleFont(faceName, points));
}
bool openMainWindow(std::string_view title, std::int32_t left, std::int32_t top, std::int32_t clientWidth,
                    std::int32_t clientHeight) {
    FORWARD(openMainWindow(title, left, top, clientWidth, clientHeight));
}
void createTextArea(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
    FORWARD(createTextArea(left, top, width, height));
}
void applyConsoleFont() { FORWARD(applyConsoleFont()); }
void setTextAreaText(std::string_view text) { FORWARD(setTextAreaText(text)); }
void setMainWindowTitle(std::string_view title) { FORWARD(setMainWindowTitle(title)); }
void closeMainWindow() { FORWARD(closeMainWindow()); }
std::string inputBox(std::string_view title, std::string_view prompt, std::string_view defaultText) {
    FORWARD(inputBox(title, prompt, defaultText));
}
BoxAnswer messageBox(std::string_view title, std::string_view text, BoxIcon icon, BoxButtons buttons,
                     BoxAnswer defaultAnswer) {
    FORWARD(messageBox(title, text, icon, buttons, defaultAnswer));
}
FilePath saveFileDialog(std::string_view title, const FilePath& folder, std::string_view fileName,
                        std::string_view typeDescription, std::string_view typePattern) {
    FORWARD(saveFileDialog(title, folder, fileName, typeDescription, typePattern));
}
WindowEvent pollWindowEvent() { FORWARD(pollWindowEvent()); }

#undef FORWARD

}  // namespace platform
