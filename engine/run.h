// One computation of n!, from the header line to the status line for the closing box.
#pragma once

#include <cstdint>
#include <string>

// The status sentence for the closing box: "" or one sentence ending in CR.
std::string ComputationRun(std::int32_t n);

// The pass value of the stretch's last pass: the first pass value from s on that reaches the
// progress threshold, or the last pass value of the run, whichever comes first.
std::int32_t stretchEnd(std::int32_t s, std::int32_t n, std::int32_t threshold, std::int32_t factorsPerPass);
