// What the processor running the program offers the transforms; answered by the file built for its kind.
#pragma once

namespace zbfast {

// The processor and the operating system both support the instruction set.
bool cpuHasAvx2();
bool cpuHasAvx512();

}  // namespace zbfast
