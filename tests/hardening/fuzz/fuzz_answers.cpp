// libFuzzer target: any byte string as the answer, against the rule stated on its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "program/answer.h"
#include "tests/support/answer_rule.h"

namespace {

int boxesShown = 0;

}  // namespace

// The warning box, counted: the answer rule shows nothing else.
namespace platform {
BoxAnswer messageBox(std::string_view, std::string_view, BoxIcon icon, BoxButtons buttons, BoxAnswer) {
    if (icon != BoxIcon::Warning || buttons != BoxButtons::Ok) std::abort();
    ++boxesShown;
    return BoxAnswer::Ok;
}
}  // namespace platform

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string answer(reinterpret_cast<const char*>(data), size);
    for (const std::int32_t limit : {1000000, 2500000}) {
        if (parseAnswer(answer, limit) != ruleAnswer(answer, limit)) std::abort();
    }
    if (answer.empty()) return 0;  // the program never validates an empty answer
    for (const std::int32_t limit : {1000000, 2500000}) {
        boxesShown = 0;
        const std::int32_t n = validateInput(answer, limit);
        if (n != ruleAnswer(answer, limit)) std::abort();
        if (boxesShown != (n < 0 ? 1 : 0)) std::abort();
    }
    return 0;
}
