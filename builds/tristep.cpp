// The tristep program: the whole program with its build's settings and its command line.
#include "builds/builds.h"
#include "platform/platform.h"
#include "program/program.h"

int main(int argc, char** argv) { return programMain(Tristep, platform::programArguments(argc, argv)); }
