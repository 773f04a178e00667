// What the processor running the program offers the transforms; answered by the file built for its kind.
#pragma once

#include "engine/kernel.h"

namespace zbfast {

// The processor and the operating system both support the instruction set.
bool cpuHasSse2();
bool cpuHasSse41();
bool cpuHasAvx2();
bool cpuHasAvx512();
// The faster kernel that needs no vector unit beyond what this build targets.
Kernel baselineKernel();

}  // namespace zbfast
