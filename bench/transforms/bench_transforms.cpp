// Balanced products of a few sizes up to the final product of 2,500,000! (1,656,570 limbs, 49.5
// Mbit) on each target named, the targets taking turns at each size so that a change in the
// machine's speed falls on all of them alike; the fastest of five turns, and each target's time
// against the first one's.
//
// Usage: bench_transforms [TARGET]... (the targets this CPU runs, as bench_engine names them; all
// of them when none is named)
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/limbs.h"
#include "engine/multiply.h"
#include "engine/target.h"

int main(int argc, char** argv) {
    std::vector<const TargetRecord*> named;
    for (int i = 1; i < argc; ++i) {
        const TargetRecord* found = nullptr;
        for (const TargetRecord* target : availableTargets()) {
            if (argv[i] == std::string(target->name)) found = target;
        }
        if (found == nullptr) {
            std::printf("target %s unknown or not on this CPU\n", argv[i]);
            return 1;
        }
        named.push_back(found);
    }
    if (named.empty()) named = availableTargets();
    constexpr std::int32_t Final = 1656570;
    std::vector<std::vector<unsigned char>> blocks(named.size());
    std::vector<Multiplier> multipliers(named.size());
    for (std::size_t k = 0; k < named.size(); ++k) {
        blocks[k].resize(multiplyWorkspaceBytes(Final, *named[k]));
        prepareMultiply(multipliers[k], blocks[k].data(), Final, *named[k]);
    }
    std::vector<Limb> factors(Final), out(Final);
    std::uint64_t seed = 1;
    for (Limb& limb : factors) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        limb = static_cast<Limb>((seed >> 33) % LimbBase);
    }
    std::printf("balanced products of N limbs, the fastest of 5 turns, us; in brackets against %s\n", named[0]->name);
    // Sizes near 2^k and 1.1, 1.4 times it: where lengths are just past a power of two and between.
    for (const std::int32_t total : {1000, 1100, 1400, 4000, 4400, 5500, 16000, 17600, 22000, 64000, 70400, 90000, 256000,
                                     281600, 360000, 1024000, 1126400, 1400000, Final}) {
        const std::int32_t na = total / 2, nb = total - na;
        const int repeats = total < 100000 ? 4000000 / total : 2;
        std::vector<double> best(named.size(), 1e9);
        for (int turn = 0; turn < 5; ++turn) {
            for (std::size_t k = 0; k < named.size(); ++k) {
                const auto start = std::chrono::steady_clock::now();
                for (int r = 0; r < repeats; ++r) {
                    multiplyNumbers(multipliers[k], out.data(), factors.data(), na, factors.data() + na, nb, *named[k]);
                }
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (seconds / repeats < best[k]) best[k] = seconds / repeats;
            }
        }
        std::printf("  %8d:", total);
        for (std::size_t k = 0; k < named.size(); ++k) {
            std::printf("  %s %9.1f", named[k]->name, best[k] * 1e6);
            if (k > 0) std::printf(" (%.2f)", best[k] / best[0]);
        }
        std::printf("\n");
    }
    return 0;
}
