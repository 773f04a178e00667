// runner-tristep: the whole tristep program with a scripted user, for tests (see tests/README.md).
#include "builds/builds.h"
#include "builds/runner.h"

int main(int argc, char** argv) { return runScript(argc, argv, Tristep); }
