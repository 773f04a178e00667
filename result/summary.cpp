// The summary line of a finished run: the whole value or 24 rounded significant digits.
#include "result/summary.h"

#include "text/digits.h"

std::string resultSummary(const LimbArray& number) {
    // At most the top limb and five more are converted, however long the number is.
    constexpr std::size_t ExactLimit = 43;
    const std::int32_t top = number.topIndex;
    std::string text = std::to_string(number.limb[top]);
    for (std::int32_t i = top - 1; i >= 0 && text.size() <= ExactLimit; --i) {
        const std::string limb = std::to_string(number.limb[i]);
        text += std::string(9 - limb.size(), '0') + limb;
    }
    if (text.size() <= ExactLimit) return text;

    const std::int32_t digitCount = exactDigitCount(number);
    const std::string r = roundDigits(text, 24);
    if (r.size() == 24) return r.substr(0, 1) + "." + r.substr(1) + " x 10^" + std::to_string(digitCount - 1);
    return "1." + std::string(23, '0') + " x 10^" + std::to_string(digitCount);
}
