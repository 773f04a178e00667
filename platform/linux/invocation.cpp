// The Linux programs' command line and standard streams, and the saved file's path told to a script.
#include <unistd.h>

#include <cerrno>

#include "platform/linux/full_path.h"
#include "platform/platform.h"

namespace platform {
namespace {

bool writeAllTo(int descriptor, std::string_view text) {
    const char* data = text.data();
    std::size_t size = text.size();
    while (size > 0) {
        const ssize_t n = ::write(descriptor, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::vector<std::string> programArguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
}

bool writeStandardOutput(std::string_view text) { return writeAllTo(STDOUT_FILENO, text); }
bool writeStandardError(std::string_view text) { return writeAllTo(STDERR_FILENO, text); }

// Whoever reads standard output (a script's $(...)) gets the path as the file system has it.
void reportSavedFile(const FilePath& path) { writeStandardOutput(linuxfolders::fullPath(path.native) + "\n"); }

}  // namespace platform
