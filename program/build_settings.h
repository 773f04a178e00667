// The settings that make tristep and duostep out of one source, handed down from each main.
#pragma once

#include <cstdint>
#include <string_view>

struct BuildSettings {
    std::int32_t FactorsPerPass;  // factors folded into one pass: 3 or 2
    std::int32_t InputLimit;      // largest accepted n
    std::string_view VersionText; // window title before a run, e.g. "Zerbant v1.03s"
    std::string_view ProgramName;    // the command that starts it: "tristep" or "duostep"
    std::string_view ProjectRelease; // the project and its version, e.g. "tristep-duostep 1.03"
};
