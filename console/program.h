// The program's entry and its dialogue outside a run: the banner, the question for n, the closing box.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The accepted n of an answer (0 to limit), or -1 when the answer is rejected. Shows nothing.
std::int32_t parseAnswer(std::string_view answer, std::int32_t limit);
// parseAnswer with the build's InputLimit; a rejected answer shows the warning box first.
std::int32_t validateInput(std::string_view answer);

// The five banner lines of this build, separated by CR.
std::string bannerText();
// "ｎの値を入力してください (整数ｎ：0-" + InputLimit + ")".
std::string inputPrompt();

// Runs the whole program once and returns its exit code (always 0).
int programMain();
