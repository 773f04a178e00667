// Memory and the system version on Linux: not Windows, so the console font takes its usual size.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace platform {

OsVersion osVersion() { return {OsFamily::Other, 0, 0}; }

// The blocks of a long run (its number and workspace, a few MB to tens of MB) are asked for in
// pages of 2 MB where the kernel gives them on request: their first touch, which the run makes
// before its clocks start, then faults once a 2 MB instead of once a 4 KB (duostep 2,500,000!'s
// setup 14.8 against 3.0 ms). Only the whole 2 MB pages inside a block are asked for, so that it
// takes no more memory than its bytes.
constexpr std::size_t HugePage = std::size_t{2} << 20;

void* allocateZeroed(std::size_t bytes) {
    if (bytes < HugePage) return std::calloc(bytes, 1);
    void* const block = std::aligned_alloc(HugePage, (bytes + HugePage - 1) / HugePage * HugePage);
    if (block == nullptr) return nullptr;
    madvise(block, bytes / HugePage * HugePage, MADV_HUGEPAGE);  // a hint: 4 KB pages where refused
    std::memset(block, 0, bytes);
    return block;
}
void release(void* block) { std::free(block); }

void productFinished(std::uint32_t*, std::int32_t) {}

}  // namespace platform
