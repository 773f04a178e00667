// Decisions the Qt and Win32 window backends share: when a status line may paint (the terminal's
// too), where a box goes.
#pragma once

#include <cstdint>

namespace windowrules {

// ---- The status line ---------------------------------------------------------------------
// A run shows a status line at every progress check, thousands of them a second, and each paint
// of the window costs about a millisecond: a status line that comes less than StatusHoldMs after
// the last paint waits (the newest one is painted before a dialog asks, the next text or the end).
inline constexpr std::uint32_t StatusHoldMs = 30;

// When the text area was last painted, on a millisecond clock that wraps at 2^32.
struct PaintClock {
    std::uint32_t lastPaint = 0;
    bool painted = false;
};

// Whether a status line that arrives at now must wait.
bool holdStatusLine(const PaintClock& clock, std::uint32_t now);

// ---- Boxes beside the main window --------------------------------------------------------

// Screen pixels; right and bottom lie just outside.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
};
struct Point {
    int x = 0, y = 0;
};

// The outer top-left corner for a box of outer size width x height, so that it hides nothing of
// the main window (outer frame mainFrame) on a screen whose usable area is screen: below the
// window where it fits, else above, else to its right, else to its left, centred on the window
// along the side it shares and kept on the screen. Where none fits, below as far as the screen lets.
// A box that fits the screen is always wholly on it, wherever the window is.
Point placeBox(const Rect& mainFrame, const Rect& screen, int width, int height);

}  // namespace windowrules
