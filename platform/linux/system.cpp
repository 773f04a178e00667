// Memory and the system version on Linux: not Windows, so the console font takes its usual size.
#include <cstdlib>

#include "platform/platform.h"

namespace platform {

OsVersion osVersion() { return {OsFamily::Other, 0, 0}; }

void* allocateZeroed(std::size_t bytes) { return std::calloc(bytes, 1); }
void release(void* block) { std::free(block); }

void productFinished(std::uint32_t*, std::int32_t) {}

}  // namespace platform
