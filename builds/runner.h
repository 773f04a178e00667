// The scripted runners' start: the whole program of one build against a script.
#pragma once

#include "program/build_settings.h"

// runner SCRIPT: plays the script against the program and prints the transcript; 2 on a bad call.
int runScript(int argc, char** argv, const BuildSettings& build);
