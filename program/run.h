// One computation of n!, from the header line to the status line for the closing box.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

// The status sentence for the closing box: "" or one sentence ending in CR. savedFile becomes the
// file the result was saved to, when it was.
std::string ComputationRun(std::int32_t n, std::int32_t factorsPerPass, platform::FilePath& savedFile);
