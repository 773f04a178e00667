// The terminal itself: what it can do, its modes and signals, its encoding, reading and writing it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/terminal/state.h"

namespace termui {

inline constexpr char ShowCursor[] = "\x1b[?25h";
inline constexpr char HideCursor[] = "\x1b[?25l";

// Finds what the terminal can do and takes its signals; where keys are read, echo stays off from
// now on. The terminal is given back on every way out, a fatal signal included.
void openTerminal();
// Gives the terminal back and says on standard error when its input ended. Where not even the first
// answer could be read, that is a failure: the process ends here, with a failure exit code.
void closeTerminal();

// Raw mode for a dialog, where every key arrives as bytes (Ctrl+C included), and back again.
void enterKeyMode();
void leaveKeyMode();

// Stops the program as Ctrl+Z outside raw mode does (the terminal given back meanwhile); returns
// when it goes on, after which the screen is drawn again.
void suspend();

// Ctrl+C outside raw mode: a request to close the window, kept until it is taken or dropped.
bool closeRequested();
bool takeCloseRequest();
void dropCloseRequest();
// True once after the program was stopped and went on again: the shell has drawn over the screen.
bool takeResumed();
// True once after the terminal was resized: what is on the screen may have moved or wrapped.
bool takeResized();

// Writes text to standard output: at once where the rows are drawn in place; as plain output,
// gathered (see TerminalState::output) and written by flushOutput at the latest.
void writeAll(std::string_view text);
void flushOutput();

// Milliseconds on a clock that only goes forward, wrapping at 2^32.
std::uint32_t nowMs();

std::string toTerminal(std::string_view cp932Text);
std::string fromTerminal(std::string_view typed);

enum class Wait { Ready, End, Interrupted, Resized, Timeout };
// Waits until standard input has something to read (timeoutMs < 0: as long as it takes). Ctrl+C
// outside raw mode interrupts the wait, and so does a resize, or going on after a stop, when the
// wait has no timeout (Resized: the screen is to be drawn again); once input has ended every wait
// ends at once.
Wait waitForInput(int timeoutMs);
// Reads up to size bytes of what standard input has; 0 at its end, after which every answer is
// "no answer".
std::size_t readInput(char* buffer, std::size_t size);

}  // namespace termui
