// The scripted user: answers read from a script file, and the transcript of what the program showed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace scripted {

// Reads the script (UTF-8, one command a line, '#' starts a comment). False when it cannot be read
// or holds a command that no part of the scripted backend takes.
bool loadScript(const std::string& path, std::string& error);

// The arguments of every line of the script whose command is keyword, in script order.
const std::vector<std::string>& scriptLines(std::string_view keyword);

// Writes one transcript line (UTF-8).
void record(std::string_view line);

// Code page 932 text as UTF-8, and back ("?" for what code page 932 cannot hold).
std::string toUtf8(std::string_view cp932);
std::string fromUtf8(std::string_view utf8);
// A text quoted for the transcript, CR as \r and LF as \n.
std::string quoted(std::string_view cp932);

}  // namespace scripted
