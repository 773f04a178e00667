// Whether a Wayland display answers and offers a keyboard, asked in its own wire protocol.
#pragma once

#include <string>

namespace waylandprobe {

enum class Answer {
    None,        // no connection, no answer in time, or not the Wayland protocol
    NoKeyboard,  // a display, but no seat with a keyboard: Qt's Wayland plugin crashes on it
    Keyboard,    // a display with a keyboard: the window can open there
};

// Connects to the socket at socketPath, lists the display's globals and asks each seat what it
// has, waiting at most timeoutMs for all of it. Reads nothing of the environment.
Answer ask(const std::string& socketPath, int timeoutMs);

}  // namespace waylandprobe
