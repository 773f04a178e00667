// Reading the script and writing the transcript.
#include "platform/scripted/script.h"

#include "platform/cp932/convert.h"
#include "platform/scripted/state.h"

#include <cstdio>
#include <fstream>

namespace scripted {
namespace {

// Every command a script may hold, and which part of the scripted backend takes it.
const char* const KnownCommands[] = {
    "input", "input-hex", "box", "save", "close", "alloc-fail", "corrupt-result", "no-window", "no-font", "os",
    "clock",  // the clock lines belong to the scripted clocks
};

// Maps each command word to the arguments of its lines. The loader fills it and scriptLines reads
// it.
auto& lines() { return state().lines; }

}  // namespace

// Built on the first call, so references bound at namespace scope in other source files are valid
// whatever order those files are initialised in.
State& state() {
    static State all;
    return all;
}

bool loadScript(const std::string& path, std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        // A CRLF script leaves the CR on the line; it goes before the empty check, so that blank
        // CRLF lines are skipped too.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        // Only the first space splits: "save my file.txt" gives "save" and "my file.txt". Without
        // a space the whole line is the command and the arguments are empty.
        const std::size_t space = line.find(' ');
        const std::string command = line.substr(0, space);
        const std::string args = space == std::string::npos ? "" : line.substr(space + 1);
        bool known = false;
        for (const char* k : KnownCommands) known = known || command == k;
        if (!known) {
            error = path + ":" + std::to_string(number) + ": unknown command " + command;
            return false;
        }
        // Both input forms feed one queue of answers, in script order.
        if (command == "input-hex") {
            // Two hex digits make one byte, so "82a0" becomes the bytes 82 and A0. They skip the
            // conversion from UTF-8, which lets a script enter bytes that no UTF-8 text would
            // convert to.
            std::string bytes;
            for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
                bytes += static_cast<char>(std::stoi(args.substr(i, 2), nullptr, 16));
            }
            lines()["input"].push_back(bytes);
        } else if (command == "input") {
            lines()["input"].push_back(fromUtf8(args));
        } else {
            lines()[command].push_back(args);
        }
    }
    return true;
}

const std::vector<std::string>& scriptLines(std::string_view keyword) {
    auto& all = lines();
    auto it = all.find(keyword);
    // A missing keyword gets an empty list, so there is always something to refer to. Later
    // insertions into a std::map leave references to its other entries valid.
    if (it == all.end()) it = all.emplace(std::string(keyword), std::vector<std::string>{}).first;
    return it->second;
}

void record(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    // Flushed at every line, so the transcript up to a crash is kept.
    std::fflush(stdout);
}

std::string toUtf8(std::string_view text) { return cp932::toUtf8(text); }
std::string fromUtf8(std::string_view text) { return cp932::fromUtf8(text); }

// Converts before escaping: in code page 932 the second byte of a character can be 5C, the
// backslash, while in UTF-8 that byte is only ever a real backslash.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : toUtf8(text)) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else out += c;
    }
    return out + "\"";
}

}  // namespace scripted
