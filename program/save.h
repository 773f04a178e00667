// The save stage of a completed run.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/limbs.h"
#include "platform/platform.h"
#include "timing/clocks.h"

// The console's line for a run that ends without its file, stopped or not saved.
inline constexpr char NotSavedLine[] = "--> 計算結果は保存されていません。";

// Everything after the summary line of a completed run: creates the file (asking again while that
// fails), writes the digits, prints timeLines to the console, writes the trailer, and prints where
// the result went or that it was not saved. True when the file was saved completely; a save that
// fails leaves the chosen file as it was, and the user is asked for another one.
bool saveResult(std::int32_t n, const LimbArray& number, RunClocks& clocks, platform::FilePath& outputPath,
                std::string_view timeLines);
