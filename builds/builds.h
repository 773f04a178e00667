// The two builds' settings; each program's main (and its scripted runner) hands one of them down.
#pragma once

#include "builds/settings.h" // made by CMake from builds/settings.cmake, where the values are stated

// Three factors per pass, n up to one million.
inline constexpr BuildSettings Tristep = stated::tristep;
// Two factors per pass, n up to two and a half million.
inline constexpr BuildSettings Duostep = stated::duostep;
