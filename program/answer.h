// The answer rule: which answers to the question for n give which n, and the warning for the rest.
#pragma once

#include <cstdint>
#include <string_view>

// The accepted n of an answer (0 to limit), or -1 when the answer is rejected. Shows nothing.
std::int32_t parseAnswer(std::string_view answer, std::int32_t limit);
// parseAnswer; a rejected answer shows the warning box first.
std::int32_t validateInput(std::string_view answer, std::int32_t limit);
