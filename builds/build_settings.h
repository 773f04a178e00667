// The three settings that make tristep and duostep out of one source; each build links its own.
#pragma once

#include <cstdint>

extern const std::int32_t FactorsPerPass;  // factors folded into one pass: 3 or 2
extern const std::int32_t InputLimit;      // largest accepted n
extern const char VersionText[];           // window title before a run, e.g. "Zerbant v1.03s"
