// Choosing the result file, and the path as the console shows it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

// The proposed folder with exactly one separator at its end (empty when none can be had).
platform::FilePath proposedFolderWithSeparator();
// The save dialog with title, proposing n + ".txt" in the proposed folder; an empty path when cancelled.
platform::FilePath chooseOutputFile(std::string_view title, std::int32_t n);
// The path as the console shows it: at most 43 bytes when its file-name part is at most 39.
// Code page 932 text, read character by character; separator is the one put in where it is cut.
std::string shownPath(std::string_view path, char separator);
// shownPath with the platform's separator.
std::string shownPath(std::string_view path);
