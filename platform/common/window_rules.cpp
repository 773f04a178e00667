// The status line's hold and the placing of boxes, as plain arithmetic for both window backends.
#include "platform/common/window_rules.h"

#include <algorithm>

namespace windowrules {

bool holdStatusLine(const PaintClock& clock, std::uint32_t now) {
    // Unsigned difference: right across the clock's wrap.
    return clock.painted && now - clock.lastPaint < StatusHoldMs;
}

namespace {

// start, moved as little as needed to keep [start, start + size) inside [low, high); low wins.
int keepWithin(int start, int size, int low, int high) { return std::max(low, std::min(start, high - size)); }

Point besideWindow(const Rect& mainFrame, const Rect& screen, int width, int height) {
    const int acrossX = keepWithin((mainFrame.left + mainFrame.right - width) / 2, width, screen.left, screen.right);
    const int acrossY = keepWithin((mainFrame.top + mainFrame.bottom - height) / 2, height, screen.top, screen.bottom);
    const bool fitsAcross = width <= screen.right - screen.left;
    const bool fitsDown = height <= screen.bottom - screen.top;
    if (fitsAcross && mainFrame.bottom + height <= screen.bottom) return {acrossX, mainFrame.bottom};
    if (fitsAcross && mainFrame.top - height >= screen.top) return {acrossX, mainFrame.top - height};
    if (fitsDown && mainFrame.right + width <= screen.right) return {mainFrame.right, acrossY};
    if (fitsDown && mainFrame.left - width >= screen.left) return {mainFrame.left - width, acrossY};
    return {acrossX, mainFrame.bottom};
}

}  // namespace

Point placeBox(const Rect& mainFrame, const Rect& screen, int width, int height) {
    const Point at = besideWindow(mainFrame, screen, width, height);
    // A window wholly off the screen (one minimized to (-32000, -32000), say) leaves its box there
    // too: the box is kept on the screen whatever the window's place.
    return {keepWithin(at.x, width, screen.left, screen.right), keepWithin(at.y, height, screen.top, screen.bottom)};
}

}  // namespace windowrules
