// The duostep program: the whole program with its build's settings. No argument is read.
#include "builds/builds.h"
#include "program/program.h"

int main() { return programMain(Duostep); }
