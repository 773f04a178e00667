// The result file's header and digit block laid out anew from the whole digit string of n!.
#pragma once

#include <cstdint>
#include <string>

// One digit line: digit j of a full line (1-50) stands in column j + (j - 1) / 10; a short first
// line is right-aligned in those columns; a line without digits is empty.
inline std::string layDigitLine(const std::string& lineDigits) {
    if (lineDigits.empty()) return "";
    std::string line(54, ' ');
    const std::size_t first = 50 - lineDigits.size() + 1;
    for (std::size_t i = 0; i < lineDigits.size(); ++i) {
        const std::size_t j = first + i;
        line[j + (j - 1) / 10 - 1] = lineDigits[i];
    }
    return line;
}

// Lines 1 to 3 of the file, each ended by CR LF: the header, then lines of 50 digits counted from
// the units digit, a marker and an empty line after every line that leaves a positive multiple of
// 1000 digits to follow, then the empty line after the block.
inline std::string expectedBody(std::int64_t n, const std::string& digits) {
    std::string header = std::to_string(n) + "! ";
    header.resize(54, '-');
    std::string text = header + "\r\n";
    const std::size_t total = digits.size();
    text.reserve(total + total / 5 + 128);
    std::size_t taken = 0;
    std::size_t lineSize = total % 50;
    while (true) {
        text += layDigitLine(digits.substr(taken, lineSize));
        taken += lineSize;
        const std::size_t following = total - taken;
        if (following > 0 && following % 1000 == 0) text += " ; " + std::to_string(following) + "\r\n";
        text += "\r\n";
        if (following == 0) break;
        lineSize = 50;
    }
    return text + "\r\n";
}
