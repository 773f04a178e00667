// The Linux executables' two front ends, the Qt window and the terminal, each a table of functions.
//
// Each table holds the window-toolkit half of the seam; select.cpp picks one of them at start-up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace frontends {

// Each member means what the function of the same name in platform/platform.h means.
struct FrontEnd {
    void (*startPlatform)();
    void (*endPlatform)();
    bool (*createConsoleFont)(std::string_view faceName, std::int32_t points);
    bool (*openMainWindow)(std::string_view title, std::int32_t left, std::int32_t top, std::int32_t clientWidth,
                           std::int32_t clientHeight);
    void (*createTextArea)(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height);
    void (*applyConsoleFont)();
    void (*setTextAreaText)(std::string_view text);
    void (*setStatusLine)(std::string_view text);
    void (*setMainWindowTitle)(std::string_view title);
    void (*closeMainWindow)();
    std::string (*inputBox)(std::string_view title, std::string_view prompt, std::string_view defaultText);
    platform::BoxAnswer (*messageBox)(std::string_view title, std::string_view text, platform::BoxIcon icon,
                                      platform::BoxButtons buttons, platform::BoxAnswer defaultAnswer);
    platform::FilePath (*saveFileDialog)(std::string_view title, const platform::FilePath& folder,
                                         std::string_view fileName, std::string_view typeDescription,
                                         std::string_view typePattern);
    platform::WindowEvent (*pollWindowEvent)();
};

}  // namespace frontends

namespace qtui {
extern const frontends::FrontEnd frontEnd;
// True when a display server can be reached, so that the window can open.
bool displayReachable();
}  // namespace qtui

namespace termui {
extern const frontends::FrontEnd frontEnd;
}  // namespace termui
