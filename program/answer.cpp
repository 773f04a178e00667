// The answer rule and its warning box.
#include "program/answer.h"

#include <string>

#include "platform/platform.h"

std::int32_t parseAnswer(std::string_view answer, std::int32_t limit) {
    if (answer == "0") return 0;
    // At most nine bytes, all ASCII digits: the value then fits 32 bits without overflow.
    if (answer.empty() || answer.size() > 9) return -1;
    std::int32_t value = 0;
    for (const char c : answer) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return (value >= 1 && value <= limit) ? value : -1;
}

std::int32_t validateInput(std::string_view answer, std::int32_t limit) {
    const std::int32_t n = parseAnswer(answer, limit);
    if (n < 0) {
        const std::string text = "0-" + std::to_string(limit) + " の整数値を入力してください。";
        platform::messageBox("Error!", text, platform::BoxIcon::Warning, platform::BoxButtons::Ok,
                             platform::BoxAnswer::Ok);
    }
    return n;
}
