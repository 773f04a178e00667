// The passes of a run: fused stretches on the widest transform the CPU has, pass by pass while small.
#include "engine/passes.h"

#include "engine/fast/cpu.h"
#include "engine/fast/fast.h"
#include "engine/fast/stretch.h"

namespace zbfast {

namespace {

Engine forced = Engine::Best;

}  // namespace

void forceEngine(Engine engine) { forced = engine; }
Engine forcedEngine() { return forced; }

bool engineAvailable(Engine engine) {
    switch (engine) {
    case Engine::StretchAvx2: return cpuHasAvx2();
    case Engine::StretchAvx512: return cpuHasAvx512();
    default: return true;
    }
}

Engine bestStretchEngine() {
    static const Engine best = engineAvailable(Engine::StretchAvx512) ? Engine::StretchAvx512
                               : engineAvailable(Engine::StretchAvx2) ? Engine::StretchAvx2
                                                                      : Engine::StretchGeneric;
    return best;
}

const char* engineName(Engine engine) {
    switch (engine) {
    case Engine::Best: return "best";
    case Engine::Reference: return "reference";
    case Engine::Portable: return "portable";
    case Engine::StretchGeneric: return "stretch-generic";
    case Engine::StretchAvx2: return "stretch-avx2";
    case Engine::StretchAvx512: return "stretch-avx512";
    }
    return "?";
}

}  // namespace zbfast

bool preparePasses(std::int32_t, std::int32_t factorsPerPass) { return zbfast::prepareStretches(factorsPerPass); }

void multiplyPasses(LimbArray& number, std::int32_t first, std::int32_t last, std::int32_t factorsPerPass) {
    using zbfast::Engine;
    Engine engine = zbfast::forcedEngine();
    if (engine == Engine::Reference) {
        for (std::int32_t s = first; s <= last; s += factorsPerPass) {
            multiplyByPassMultiplier(number, passMultiplier(s, factorsPerPass));
        }
        return;
    }
    if (engine == Engine::Best && zbfast::stretchesReady()) {
        // A fused stretch pays for its product and transforms: worth it once the number is
        // longer than that product and the stretch has enough passes to share the cost.
        const std::int32_t passes = (last - first) / factorsPerPass + 1;
        const std::int32_t length = number.topIndex - number.lowIndex + 1;
        if (passes >= 16 && length >= zbfast::stretchProductLimbs(first, last, factorsPerPass)) {
            engine = zbfast::bestStretchEngine();
        }
    }
    if (engine == Engine::Portable) {
        for (std::int32_t s = first; s <= last; s += factorsPerPass) {
            zbfast::passPortable(number, passMultiplier(s, factorsPerPass));
        }
        return;
    }
    if (engine == Engine::Best || !zbfast::stretchesReady()) {
        // Pass by pass the interleaved-chain kernel measured no faster than the pair scheme.
        for (std::int32_t s = first; s <= last; s += factorsPerPass) {
            multiplyByPassMultiplier(number, passMultiplier(s, factorsPerPass));
        }
        return;
    }
    zbfast::multiplyStretch(number, first, last, factorsPerPass, engine);
}
