// Half-up rounding of decimal digit strings.
#include "text/digits.h"

// Cuts to k digits, then carries any round-up leftward through nines: 1996 to three digits gives
// 200, 996 to two gives 100.
std::string roundDigits(std::string_view s, std::int32_t k) {
    const std::size_t keep = static_cast<std::size_t>(k);
    if (s.size() <= keep) return std::string(s);
    std::string digits(s.substr(0, keep));
    if (s[keep] >= '5') {
        std::size_t i = keep;
        while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
        if (i == 0) return "1" + std::string(keep, '0');
        ++digits[i - 1];
    }
    return digits;
}
