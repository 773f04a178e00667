// The nine-line console of the main window: its retained lines and the three operations on them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::int8_t ConsoleLineLimit = 9;

// The retained lines, each followed by one CR; the program's one console state.
struct ConsoleState {
    std::string text;           // ConsoleText
    std::int8_t lineCount = 0;  // consoleLineCount
};
extern ConsoleState console;

// Appends the lines of text (CR LF or CR separated) to state, keeping the newest nine.
void appendConsoleLines(ConsoleState& state, std::string_view text);

void consoleClear();
void consolePrint(std::string_view text);
void consoleShowStatus(std::string_view text);

// The point size of the console font for the system the program runs on.
std::int32_t consoleFontPoints();
// Creates the main window with this title, and its text area with the console font.
void openConsoleWindow(std::string_view title);
