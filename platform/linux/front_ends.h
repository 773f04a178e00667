// The two front ends of the Linux executables: the Qt desktop window and the terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace qtui {
#include "platform/linux/ui_functions.inc"
// True when a display server can be reached, so that the window can open.
bool displayReachable();
}  // namespace qtui

namespace termui {
#include "platform/linux/ui_functions.inc"
}  // namespace termui
