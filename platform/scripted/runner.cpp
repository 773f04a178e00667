// The scripted runner: plays a script against the whole program and prints the transcript.
#include <cstdio>
#include <string>

#include "console/program.h"
#include "platform/scripted/script.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SCRIPT\n", argv[0]);
        return 2;
    }
    std::string error;
    if (!scripted::loadScript(argv[1], error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    const int code = programMain();
    scripted::record("[exit] " + std::to_string(code));
    return code;
}
