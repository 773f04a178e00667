// Choosing the result file before the run and saving every digit after it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/limbs.h"
#include "platform/platform.h"
#include "timing/clocks.h"

// The current directory with exactly one separator at its end (empty when it cannot be had).
platform::FilePath currentDirectoryWithSeparator();
// currentDirectory + n + ".txt".
platform::FilePath defaultOutputPath(std::int32_t n);
// The save dialog with title, proposing defaultOutputPath(n); an empty path when cancelled.
platform::FilePath chooseOutputFile(std::string_view title, std::int32_t n);
// The path as the console shows it: at most 43 bytes when its file-name part is at most 39.
// Code page 932 text, read character by character; separator is the one put in where it is cut.
std::string shownPath(std::string_view path, char separator);
// shownPath with the platform's separator.
std::string shownPath(std::string_view path);

// Everything after the summary line of a completed run: creates the file (asking again while that
// fails), writes the digits, prints timeLines to the console, writes the trailer, and prints where
// the result went or that it was not saved. True when the file was saved completely; a file whose
// writing failed is removed and the user is asked for another one.
bool saveResult(std::int32_t n, const LimbArray& number, RunClocks& clocks, platform::FilePath& outputPath,
                std::string_view timeLines);
