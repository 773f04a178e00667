// What the program says to arguments on its command line, before any window or question.
#pragma once

#include <string>
#include <vector>

#include "program/build_settings.h"

// --help (-h) and --version print to standard output and give 0; any other argument is refused in
// one line on standard error with 2; 1 when standard output cannot take the text. Called only
// with at least one argument.
int answerCommandLine(const BuildSettings& build, const std::vector<std::string>& arguments);
