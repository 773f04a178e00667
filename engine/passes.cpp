// The passes one by one with the reference kernel.
#include "engine/passes.h"

bool preparePasses(std::int32_t, std::int32_t) { return true; }

void multiplyPasses(LimbArray& number, std::int32_t first, std::int32_t last, std::int32_t factorsPerPass) {
    for (std::int32_t s = first; s <= last; s += factorsPerPass) {
        multiplyByPassMultiplier(number, passMultiplier(s, factorsPerPass));
    }
}
