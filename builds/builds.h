// The two builds' settings; each program's main (and its scripted runner) hands one of them down.
#pragma once

#include "program/build_settings.h"

// Three factors per pass, n up to one million.
inline constexpr BuildSettings Tristep{.FactorsPerPass = 3, .InputLimit = 1000000, .VersionText = "Zerbant v1.03s"};
// Two factors per pass, n up to two and a half million.
inline constexpr BuildSettings Duostep{.FactorsPerPass = 2, .InputLimit = 2500000, .VersionText = "Zerbant v1.03"};
