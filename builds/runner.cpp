// The scripted runner: plays a script against the whole program and prints the transcript.
#include "builds/runner.h"

#include <cstdio>
#include <string>

#include "platform/scripted/script.h"
#include "program/program.h"

int runScript(int argc, char** argv, const BuildSettings& build) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SCRIPT\n", argv[0]);
        return 2;
    }
    std::string error;
    if (!scripted::loadScript(argv[1], error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    // The script is the user: the program itself is started without arguments.
    const int code = programMain(build, {});
    scripted::record("[exit] " + std::to_string(code));
    return code;
}
