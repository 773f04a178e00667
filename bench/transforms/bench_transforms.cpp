// Balanced products of a few sizes up to the final product of 2,500,000! (1,656,570 limbs, 49.5
// Mbit): the transforms in doubles against the 32-bit kernels named, each size's kernels taking
// turns so that a change in the machine's speed falls on all of them alike; the fastest turn.
//
// Usage: bench_transforms [KERNEL]... (avx2, sse41, sse2, generic, prime64, avx512; avx2 and sse2
// when none is named)
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/fast/ntt_double.h"
#include "engine/limbs.h"
#include "engine/multiply.h"

namespace {

using Clock = std::chrono::steady_clock;

bool fmaAvailable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Kernel> kernels;
    for (int i = 1; i < argc; ++i) {
        bool known = false;
        for (Kernel k : {Kernel::Avx2, Kernel::Sse41, Kernel::Sse2, Kernel::Generic, Kernel::Prime64, Kernel::Avx512}) {
            if (argv[i] == std::string(kernelName(k)) && kernelAvailable(k)) {
                kernels.push_back(k);
                known = true;
            }
        }
        if (!known) {
            std::printf("kernel %s unknown or not on this CPU\n", argv[i]);
            return 1;
        }
    }
    if (kernels.empty()) kernels = {Kernel::Avx2, Kernel::Sse2};
    if (!fmaAvailable()) {
        std::printf("this CPU has no AVX2 with FMA\n");
        return 1;
    }
    constexpr std::int32_t Final = 1656570, Longest = Final + 1;
    std::vector<unsigned char> doubleBlock(zbfast::doubleWorkspaceBytes(Longest));
    zbfast::DoubleContext doubles;
    zbfast::prepareDouble(doubles, doubleBlock.data(), Longest);
    std::vector<std::vector<unsigned char>> blocks(kernels.size());
    std::vector<Multiplier> multipliers(kernels.size());
    for (std::size_t k = 0; k < kernels.size(); ++k) {
        blocks[k].resize(multiplyWorkspaceBytes(Longest, kernels[k]));
        prepareMultiply(multipliers[k], blocks[k].data(), Longest, kernels[k]);
    }
    std::vector<Limb> factors(Longest), out(Longest);
    std::uint64_t seed = 1;
    for (Limb& limb : factors) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        limb = static_cast<Limb>((seed >> 33) % LimbBase);
    }
    std::printf("balanced products of N limbs, the fastest of 5 turns, us; in brackets doubles / kernel\n");
    for (const std::int32_t total : {1000, 1100, 1400, 4000, 4400, 5500, 16000, 17600, 22000, 64000, 70400, 90000, 256000, 281600, 360000, 1024000, 1126400, 1400000, Final}) {
        const std::int32_t na = total / 2, nb = total - na;
        const int repeats = total < 100000 ? 4000000 / total : 2;
        std::vector<double> best(kernels.size() + 1, 1e9);
        for (int turn = 0; turn < 5; ++turn) {
            for (std::size_t k = 0; k <= kernels.size(); ++k) {
                const auto start = Clock::now();
                for (int r = 0; r < repeats; ++r) {
                    if (k == 0) zbfast::dfma::multiply(doubles, factors.data(), na, factors.data() + na, nb, out.data());
                    else multiplyNumbers(multipliers[k - 1], out.data(), factors.data(), na, factors.data() + na, nb, kernels[k - 1]);
                }
                const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / repeats;
                if (seconds < best[k]) best[k] = seconds;
            }
        }
        std::printf("  %8d: doubles (%d primes%s) %9.1f", total, zbfast::doubleShape(na, nb).primes, zbfast::doubleShape(na, nb).folded ? ", 5/4" : "", best[0] * 1e6);
        for (std::size_t k = 0; k < kernels.size(); ++k) {
            std::printf("   %s %9.1f (%.2f)", kernelName(kernels[k]), best[k + 1] * 1e6, best[0] / best[k + 1]);
        }
        std::printf("\n");
    }
    return 0;
}
