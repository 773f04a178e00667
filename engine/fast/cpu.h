// What the processor running the program offers the transforms; answered by the file built for its kind.
#pragma once

#include "engine/kernel.h"

namespace zbfast {

// The processor and the operating system both support the instruction set.
bool cpuHasSse2();
bool cpuHasSse41();
bool cpuHasAvx2();
bool cpuHasAvx512();
bool cpuHasNeon();
// The fastest kernel that needs no more than what every CPU of this build's kind has.
Kernel baselineKernel();

}  // namespace zbfast
