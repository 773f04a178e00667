// The Windows programs' command line: none is read. Started by a double-click, a program may be
// handed whatever file was dropped on it, and it has no console to answer on.
#include "platform/platform.h"

namespace platform {

std::vector<std::string> programArguments(int, char**) { return {}; }

// Only the command line's answers write here, and the Windows programs read no command line.
bool writeStandardOutput(std::string_view) { return false; }
bool writeStandardError(std::string_view) { return false; }

// The console line of the save stage is where a Windows user finds the file.
void reportSavedFile(const FilePath&) {}

}  // namespace platform
