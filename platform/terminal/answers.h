// How the terminal's dialogs are answered: key by key, or a line at a time; one table for each.
//
// Keys are read on a terminal in raw mode; lines from a pipe, a file or a terminal whose keys cannot
// be had. Each keeps the hints of its keys beside the code that reads them.
#pragma once

#include <cstddef>
#include <string>

#include "platform/platform.h"
#include "platform/terminal/screen.h"

namespace termui {

// The longest answer any dialog takes, in bytes: the longest path the system opens (PATH_MAX less
// its NUL). Input is read in bounded memory: of a longer answer only its first AnswerLimit + 1 bytes
// are kept, so that it is refused as too long, as every question refuses it (n has at most 9 bytes).
inline constexpr std::size_t AnswerLimit = 4095;

struct Answering {
    // Lets the user edit text beneath head (typing replaces it at first when selected); false when
    // the dialog was cancelled.
    bool (*edit)(const RowsOf& head, std::string& text, bool selected);
    // OK or Cancel beneath head, defaultAnswer chosen at first.
    platform::BoxAnswer (*choose)(const RowsOf& head, platform::BoxAnswer defaultAnswer);
    // Shows a box with only OK until it is dismissed.
    void (*acknowledge)(const RowsOf& box);
    // The keys that answer the input box (after its title) and the save dialog (in parentheses).
    const char* inputKeys;
    const char* saveKeys;
};

extern const Answering byKeys;
extern const Answering byLines;

}  // namespace termui
