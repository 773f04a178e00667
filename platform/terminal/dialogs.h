// The terminal's modal dialogs: the input box, the message boxes and the save dialog.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace termui {

// Each means what the seam's function of the same name means.
std::string inputBox(std::string_view title, std::string_view prompt, std::string_view defaultText);
platform::BoxAnswer messageBox(std::string_view title, std::string_view text, platform::BoxIcon icon,
                               platform::BoxButtons buttons, platform::BoxAnswer defaultAnswer);
platform::FilePath saveFileDialog(std::string_view title, const platform::FilePath& folder,
                                  std::string_view fileName, std::string_view typeDescription,
                                  std::string_view typePattern);

}  // namespace termui
