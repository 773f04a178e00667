// Whether a display answers before Qt is started on it: a Wayland display with a keyboard, a local X server.
#pragma once

#include <string>

namespace displayprobe {

enum class WaylandAnswer {
    None,        // no connection, no answer in time, or not the Wayland protocol
    NoKeyboard,  // a display, but no seat with a keyboard: Qt's Wayland plugin crashes on it
    Keyboard,    // a display with a keyboard: the window can open there
};

// Connects to the Wayland socket at socketPath, lists the display's globals and asks each seat
// what it has, waiting at most timeoutMs for all of it. Reads nothing of the environment.
WaylandAnswer askWayland(const std::string& socketPath, int timeoutMs);

// Whether the X server that display names (as DISPLAY does) answers the start of a connection
// within timeoutMs. Only a server on this machine is asked; for one elsewhere (a host before
// the colon) the answer is true, and the connection itself finds out.
bool xAnswers(const std::string& display, int timeoutMs);

}  // namespace displayprobe
