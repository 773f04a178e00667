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

// The path as a terminal may be shown it: each control character (C0, DEL, and C1 as UTF-8 codes
// it) written out, so that a folder's name cannot retitle or recolour the user's terminal.
std::string writtenOut(std::string_view path) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string shown;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        const auto next = i + 1 < path.size() ? static_cast<unsigned char>(path[i + 1]) : 0;
        if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            shown += "\\u00";
            shown += Hex[next >> 4];
            shown += Hex[next & 15];
            ++i;
            continue;
        }
        if (c >= 0x20 && c != 0x7F) {
            shown += static_cast<char>(c);
            continue;
        }
        switch (c) {
            case '\a': shown += "\\a"; break;
            case '\b': shown += "\\b"; break;
            case '\t': shown += "\\t"; break;
            case '\n': shown += "\\n"; break;
            case '\v': shown += "\\v"; break;
            case '\f': shown += "\\f"; break;
            case '\r': shown += "\\r"; break;
            case 0x1B: shown += "\\e"; break;
            default:
                shown += "\\x";
                shown += Hex[c >> 4];
                shown += Hex[c & 15];
        }
    }
    return shown;
}

}  // namespace

std::vector<std::string> programArguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
}

bool writeStandardOutput(std::string_view text) { return writeAllTo(STDOUT_FILENO, text); }
bool writeStandardError(std::string_view text) { return writeAllTo(STDERR_FILENO, text); }

// Whoever reads standard output (a script's $(...)) gets the path as the file system has it; a
// terminal gets it written out.
void reportSavedFile(const FilePath& path) {
    const std::string full = linuxfolders::fullPath(path.native);
    writeStandardOutput((::isatty(STDOUT_FILENO) ? writtenOut(full) : full) + "\n");
}

}  // namespace platform
