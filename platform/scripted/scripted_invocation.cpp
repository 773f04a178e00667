// The scripted programs' command line and standard streams: what the Linux programs would write
// goes into the transcript, the saved file's full path as [saved].
#include "platform/linux/full_path.h"
#include "platform/platform.h"
#include "platform/scripted/script.h"

namespace platform {

std::vector<std::string> programArguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
}

bool writeStandardOutput(std::string_view text) {
    scripted::record("[stdout] " + scripted::quoted(scripted::fromUtf8(text)));
    return true;
}

bool writeStandardError(std::string_view text) {
    scripted::record("[stderr] " + scripted::quoted(scripted::fromUtf8(text)));
    return true;
}

void reportSavedFile(const FilePath& path) { scripted::record("[saved] " + linuxfolders::fullPath(path.native)); }

}  // namespace platform
