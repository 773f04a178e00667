// The program's entry and its dialogue outside a run: the banner, the question for n, the closing box.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "program/build_settings.h"

// The five banner lines of a build with this version text, separated by CR.
std::string bannerText(std::string_view versionText);
// "ｎの値を入力してください (整数ｎ：0-" + limit + ")".
std::string inputPrompt(std::int32_t limit);

// Runs the whole program once and returns its exit code: 0 after the dialogue, which runs only
// when there are no arguments; else the command line's answer (command_line.h).
int programMain(const BuildSettings& build, const std::vector<std::string>& arguments);
