// Everything the terminal front end holds, in one value: the terminal, its input, the window and the screen.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/common/window_rules.h"

namespace termui {

// Rows in the terminal's encoding, each fitting one row of the screen.
using Rows = std::vector<std::string>;

// The main window as the core made it.
struct Window {
    bool open = false;
    std::string title;      // code page 932
    bool hasArea = false;   // the text area has been made
    std::string areaLines;  // the text area's own text (code page 932, CR-separated) ...
    std::string areaText;   // ... and what it shows: that, with any status line beneath
};

struct TerminalState {
    // ---- The terminal, as openTerminal found it
    bool drawInPlace = false;      // standard output is a terminal that understands cursor movement
    bool readKeys = false;         // standard input is that terminal too: keys are read in raw mode
    bool utf8 = true;              // the terminal's encoding is UTF-8
    std::string codeset;           // the terminal's encoding by its name for iconv, when it is not UTF-8
    bool inputIsTerminal = false;  // standard input is a terminal, whether or not keys are read

    // ---- Its modes, put back on every way out
    termios savedMode{};  // as found at start
    termios runMode{};    // between dialogs: no echo, Ctrl+C still raises SIGINT
    termios keyMode{};    // in dialogs: every key arrives as bytes, Ctrl+C included
    bool modeChanged = false;

    // ---- Notes the signal handlers leave, and what they use
    volatile sig_atomic_t closeRequest = 0;  // Ctrl+C seen since the last dialog or poll
    volatile sig_atomic_t inKeyMode = 0;     // which mode to put back after a stop
    volatile sig_atomic_t resumed = 0;       // the shell drew over the screen while we were stopped
    volatile sig_atomic_t resized = 0;       // the terminal changed its size
    volatile sig_atomic_t continued = 0;     // went on after a stop (SIGCONT)
    volatile sig_atomic_t anythingRead = 0;  // some input came before its end: at least one answer
    volatile sig_atomic_t endSaid = 0;       // the line about the end of input is written
    // SIGWINCH is held back except while waiting for input, so that a resize between looking at the
    // note and starting the wait still ends the wait; at a check, takeResized lets it in.
    sigset_t waitMask{};  // the mask while waiting for input without a timeout
    sigset_t resizeOnly{};
    // The lines about the end of input, made at start, as a hang-up may come while the process exits.
    char endedLine[256] = {};
    char nothingReadLine[256] = {};

    // ---- Input
    bool ended = false;        // end of input seen
    char keys[4096] = {};      // keys: bytes read from the terminal, given out one at a time ...
    std::size_t keysNext = 0;  // ... from here
    std::size_t keysEnd = 0;   // ... to here
    std::string pendingInput;  // lines: what was read beyond the last line taken
    bool skippingLine = false;  // lines: pendingInput holds an over-long line cut short, whose
                                // rest is dropped up to its LF

    // ---- Output
    // Plain output is gathered and written at most once every StatusHoldMs, and at once before
    // every wait for an answer and on every way out (from the fatal signals' handlers too, so the
    // count is set only once the bytes are in place).
    char output[1 << 16] = {};
    volatile sig_atomic_t outputUsed = 0;
    windowrules::PaintClock outputWritten;

    // ---- The window and the screen
    Window window;
    Rows linesPrinted;  // plain output: the retained lines already written
    // Drawn in place: the window's rows, then the open dialog's, as one block.
    bool windowShown = false;  // the window is part of the block
    Rows dialog;               // the open dialog's rows
    bool dialogOpen = false;
    bool cursorVisible = false;
    // A status line waits while the block was drawn less than StatusHoldMs ago, as in the windows.
    windowrules::PaintClock blockDrawn;
    bool statusHeld = false;     // window.areaText holds a status line the screen does not show yet
    std::size_t cursorBack = 0;  // columns of the dialog's last row after the cursor
    std::size_t cursorUp = 0;    // rows of the block drawn above the cursor's row
};

// The one value, reached from every file of the front end and from its signal handlers.
extern TerminalState state;

}  // namespace termui
