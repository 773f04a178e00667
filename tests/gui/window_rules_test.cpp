// The window backends' shared rules: the status line's hold on a fake clock, and where a box goes.
#include <gtest/gtest.h>

#include "platform/common/window_rules.h"

namespace {

using windowrules::holdStatusLine;
using windowrules::PaintClock;
using windowrules::placeBox;
using windowrules::Point;
using windowrules::Rect;

TEST(StatusHold, AStatusLineWaitsOnlyRightAfterAPaint) {
    struct Case {
        PaintClock clock;
        std::uint32_t now;
        bool held;
    } cases[] = {
        {{0, false}, 0, false},                    // nothing painted yet
        {{5000, false}, 5001, false},
        {{5000, true}, 5000, true},
        {{5000, true}, 5029, true},
        {{5000, true}, 5030, false},
        {{5000, true}, 90000, false},
        {{0xFFFFFFF0u, true}, 0x0000000Du, true},  // 29 ms, across the clock's wrap
        {{0xFFFFFFF0u, true}, 0x0000000Eu, false}, // 30 ms
    };
    for (const Case& c : cases) {
        EXPECT_EQ(holdStatusLine(c.clock, c.now), c.held)
            << "painted " << c.clock.painted << " at " << c.clock.lastPaint << ", now " << c.now;
    }

    // A fake clock one millisecond a status line, painting whenever the rule lets it: one paint
    // in every 30 ms, the first at once.
    PaintClock clock;
    std::vector<std::uint32_t> paints;
    for (std::uint32_t now = 100; now < 200; ++now) {
        if (holdStatusLine(clock, now)) continue;
        paints.push_back(now);
        clock = {now, true};
    }
    EXPECT_EQ(paints, (std::vector<std::uint32_t>{100, 130, 160, 190}));
}

bool overlaps(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

TEST(BoxPlace, BelowElseAboveElseBesideOnTheSameScreen) {
    const Rect screen{0, 0, 1024, 768};
    struct Case {
        const char* where;
        Rect screen;
        Rect main;
        int width, height;
        Point expected;
        bool clear;  // the box leaves the main window free
    } cases[] = {
        {"below, centred", screen, {215, 1, 625, 210}, 300, 120, {270, 210}, true},
        {"below, kept on the screen", screen, {0, 1, 200, 200}, 300, 120, {0, 200}, true},
        {"below, just fits", screen, {215, 548, 625, 648}, 300, 120, {270, 648}, true},
        {"above", screen, {215, 500, 625, 700}, 300, 120, {270, 380}, true},
        {"right", screen, {100, 0, 500, 768}, 300, 120, {500, 324}, true},
        {"left", screen, {600, 0, 1024, 768}, 300, 120, {300, 324}, true},
        {"second screen", {1024, 0, 2048, 768}, {1100, 100, 1500, 300}, 300, 120, {1150, 300}, true},
        {"nowhere: as low as it goes", screen, {0, 0, 1024, 768}, 300, 120, {362, 648}, false},
        // A window minimized to (-32000, -32000), or dragged off the screen: its box stays on the screen.
        {"window above the screen", screen, {-32000, -32000, -31840, -31973}, 300, 120, {0, 0}, true},
        {"window below the screen", screen, {215, 900, 625, 1100}, 300, 120, {270, 648}, true},
        {"window right of the screen", screen, {1500, 100, 1900, 300}, 300, 120, {724, 300}, true},
    };
    for (const Case& c : cases) {
        const Point at = placeBox(c.main, c.screen, c.width, c.height);
        EXPECT_EQ(at.x, c.expected.x) << c.where;
        EXPECT_EQ(at.y, c.expected.y) << c.where;
        const Rect box{at.x, at.y, at.x + c.width, at.y + c.height};
        EXPECT_EQ(!overlaps(box, c.main), c.clear) << c.where;
        EXPECT_TRUE(box.left >= c.screen.left && box.top >= c.screen.top && box.right <= c.screen.right &&
                    box.bottom <= c.screen.bottom)
            << c.where << ": off the screen";
    }
}

}  // namespace
