// The process entry: no arguments are read.
#include "console/program.h"

int main() { return programMain(); }
