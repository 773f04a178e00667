// The terminal itself: what it can do, its modes and signals, its encoding, reading and writing it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace termui {

// Found once by openTerminal.
extern bool drawInPlace;  // standard output is a terminal that understands cursor movement
extern bool readKeys;     // standard input is that terminal too: keys are read in raw mode
extern bool utf8;         // the terminal's encoding is UTF-8

inline constexpr char ShowCursor[] = "\x1b[?25h";
inline constexpr char HideCursor[] = "\x1b[?25l";

// Finds what the terminal can do and takes its signals; where keys are read, echo stays off from
// now on. The terminal is given back on every way out, a fatal signal included.
void openTerminal();
void closeTerminal();

// Raw mode for a dialog, where every key arrives as bytes (Ctrl+C included), and back again.
void enterKeyMode();
void leaveKeyMode();

// Ctrl+C outside raw mode: a request to close the window, kept until it is taken or dropped.
bool closeRequested();
bool takeCloseRequest();
void dropCloseRequest();
// True once after the program was stopped and went on again: the shell has drawn over the screen.
bool takeResumed();

void writeAll(std::string_view text);

std::string toTerminal(std::string_view cp932Text);
std::string fromTerminal(std::string_view typed);

enum class Wait { Ready, End, Interrupted, Timeout };
// Waits until standard input has something to read (timeoutMs < 0: as long as it takes). Ctrl+C
// outside raw mode interrupts the wait; after inputEnded every wait ends at once.
Wait waitForInput(int timeoutMs);
// The end of input was seen: every later answer is "no answer".
void inputEnded();

}  // namespace termui
