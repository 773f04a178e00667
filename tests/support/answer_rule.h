// The answer rule in its own words, for the tests that hold the program's reading of an answer to it.
#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>

// The one byte "0" is zero; otherwise one to nine bytes, each an ASCII digit, whose value lies in
// 1..limit. Anything else is rejected (-1).
inline std::int32_t ruleAnswer(std::string_view answer, std::int32_t limit) {
    if (answer == "0") return 0;
    if (answer.empty() || answer.size() > 9 || answer.find_first_not_of("0123456789") != std::string_view::npos) {
        return -1;
    }
    std::int64_t value = 0;
    std::from_chars(answer.data(), answer.data() + answer.size(), value);
    return value >= 1 && value <= limit ? static_cast<std::int32_t>(value) : -1;
}
