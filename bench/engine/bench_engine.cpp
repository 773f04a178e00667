// Times the pass kernels and whole runs against the reference kernel and GMP, and the memory peak.
//
// Usage: bench_engine [quick] [engine=NAME] [duostep|tristep|kernels]...
//   quick: no GMP runs; naming parts runs only those (all three when none is named);
//   engine=NAME: whole runs use that engine (e.g. engine=avx2).
#include <gmp.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/factorial.h"
#include "engine/fast/stretch.h"
#include "engine/limbs.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Seconds for the whole multiplication of n! with the engine.
double timeRun(std::int32_t n, std::int32_t factors, Engine engine, LimbArray& number) {
    if (!sizeLimbArray(number, n) || !prepareFactorial(n, factors)) {
        std::printf("no memory\n");
        return 0;
    }
    const auto start = Clock::now();
    computeFactorial(number, n, factors, engine, [](std::int32_t, std::int32_t) { return true; });
    return secondsSince(start);
}

// ns per limb per pass of `engine` over `passes` passes from the state just before pass value s.
double kernelCost(const LimbArray& base, std::int32_t s, std::int32_t passes, std::int32_t factors, Engine engine) {
    std::vector<Limb> copy(base.limb, base.limb + base.lastIndex + 1);
    LimbArray number = base;
    number.limb = copy.data();
    double limbPasses = 0;
    const auto start = Clock::now();
    if (engine == Engine::Reference) {
        for (std::int32_t i = 0; i < passes; ++i, s += factors) {
            limbPasses += number.topIndex - number.lowIndex + 1;
            multiplyByPassMultiplier(number, passMultiplier(s, factors));
        }
    } else {
        limbPasses = static_cast<double>(number.topIndex - number.lowIndex + 1) * passes;
        zbfast::multiplyStretch(number, s, s + (passes - 1) * factors, factors, engine);
    }
    return secondsSince(start) * 1e9 / limbPasses;
}

void kernelTable() {
    std::printf("\nPer-pass cost in ns per limb per pass (stretch engines: one fused stretch of the passes)\n");
    std::printf("%-8s %-9s %8s %10s", "build", "n", "limbs", "reference");
    std::vector<Engine> engines;
    for (Engine e : {Engine::Generic, Engine::Avx2, Engine::Avx512}) {
        if (engineAvailable(e)) engines.push_back(e);
    }
    for (Engine e : engines) std::printf(" %16s", engineName(e));
    std::printf("\n");
    for (std::int32_t factors : {3, 2}) {
        for (std::int32_t n : {300000, 1000000}) {
            const std::int32_t passes = factors == 3 ? 333 : 500;
            const std::int32_t s0 = n - passes * factors - (n % factors);
            LimbArray number;
            sizeLimbArray(number, n);
            prepareFactorial(n, factors);
            // Up to the last check before s0, then pass by pass to just before s0.
            std::int32_t s = firstPassValue(n, factors);
            std::int32_t done = s;
            computeFactorial(number, n, factors, Engine::Best, [&](std::int32_t check, std::int32_t) {
                if (check + 1000 > s0) return false;
                done = check + factors;
                return true;
            });
            for (s = done; s < s0; s += factors) multiplyByPassMultiplier(number, passMultiplier(s, factors));
            const std::int32_t sample = 24;
            const double ref = kernelCost(number, s, sample, factors, Engine::Reference);
            std::printf("%-8s %-9d %8d %10.3f", factors == 3 ? "tristep" : "duostep", n,
                        number.topIndex - number.lowIndex + 1, ref);
            for (Engine e : engines) {
                const double cost = kernelCost(number, s, passes, factors, e);
                std::printf(" %9.3f (x%4.1f)", cost, ref / cost);
            }
            std::printf("\n");
            releaseLimbArray(number);
        }
    }
}

// GMP: n! with mpz_mul_ui per pass, estimated from timed samples of passes at ten sizes.
double gmpMulUiEstimate(std::int32_t n, std::int32_t factors) {
    double total = 0;
    const int points = 10;
    for (int k = 0; k < points; ++k) {
        // The passes in [lo, hi) have about the size of (mid)!.
        const double lo = static_cast<double>(n) * k / points, hi = static_cast<double>(n) * (k + 1) / points;
        std::int32_t s = static_cast<std::int32_t>((lo + hi) / 2);
        s -= (s - (n % factors + 1)) % factors;
        mpz_t f;
        mpz_init(f);
        mpz_fac_ui(f, static_cast<unsigned long>(s - 1));
        const int sample = 400;
        const auto start = Clock::now();
        for (int i = 0; i < sample; ++i, s += factors) {
            const std::uint64_t m = passMultiplier(s, factors);
            mpz_mul_ui(f, f, static_cast<unsigned long>(m));
        }
        total += secondsSince(start) / sample * ((hi - lo) / factors);
        mpz_clear(f);
    }
    return total;
}

// GMP: the running product times the product of each stretch's pass values, as our run fuses them.
double gmpStretches(std::int32_t n, std::int32_t factors, mpz_t f) {
    mpz_t m;
    mpz_init(m);
    mpz_set_ui(f, factors == 3 && n % 3 == 2 ? 2 : 1);
    const auto start = Clock::now();
    forEachStretch(n, factors, [&](std::int32_t first, std::int32_t last, bool) {
        mpz_set_ui(m, 1);
        for (std::int32_t t = first; t <= last; t += factors) {
            mpz_mul_ui(m, m, static_cast<unsigned long>(passMultiplier(t, factors)));
        }
        mpz_mul(f, f, m);
        return true;
    });
    const double seconds = secondsSince(start);
    mpz_clear(m);
    return seconds;
}

double gmpDecimal(const mpz_t f) {
    std::vector<char> text(mpz_sizeinbase(f, 10) + 2);
    const auto start = Clock::now();
    mpz_get_str(text.data(), 10, f);
    return secondsSince(start);
}

void wholeRun(std::int32_t n, std::int32_t factors, bool withGmp, Engine engine) {
    const char* build = factors == 3 ? "tristep" : "duostep";
    LimbArray number;
    const double ours = timeRun(n, factors, engine, number);
    const long peak = peakKilobytes();
    std::printf("\n%s %d!: %d limbs\n", build, n, number.topIndex + 1);
    if (engine == Engine::Best) {
        std::printf("  ours (%s, pass by pass while small)       %8.2f s   peak RSS so far %ld kB\n",
                    engineName(bestEngine()), ours, peak);
    } else {
        std::printf("  ours (%s forced for every stretch)       %8.2f s   peak RSS so far %ld kB\n",
                    engineName(engine), ours, peak);
    }
    releaseLimbArray(number);
    if (!withGmp) return;
    mpz_t f;
    mpz_init(f);
    const double stretch = gmpStretches(n, factors, f);
    const double stretchText = gmpDecimal(f);
    std::printf("  GMP stretches with mpz_mul                   %8.2f s + mpz_get_str %.2f s = %.2f s (ours x%.1f)\n",
                stretch, stretchText, stretch + stretchText, (stretch + stretchText) / ours);
    auto start = Clock::now();
    mpz_fac_ui(f, static_cast<unsigned long>(n));
    const double fac = secondsSince(start);
    const double facText = gmpDecimal(f);
    std::printf("  GMP mpz_fac_ui (no progress possible)       %8.2f s + mpz_get_str %.2f s = %.2f s\n", fac, facText,
                fac + facText);
    mpz_clear(f);
    const double mulUi = gmpMulUiEstimate(n, factors);
    std::printf("  GMP mpz_mul_ui per pass (from samples)       %8.1f s + mpz_get_str %.2f s (ours x%.1f)\n", mulUi,
                facText, (mulUi + facText) / ours);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bool quick = false, duostep = false, tristep = false, kernels = false;
    Engine engine = Engine::Best;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "engine=", 7) == 0) {
            bool known = false;
            for (Engine e : {Engine::Best, Engine::Reference, Engine::Generic, Engine::Avx2, Engine::Avx512}) {
                if (std::strcmp(argv[i] + 7, engineName(e)) == 0) {
                    engine = e;
                    known = true;
                }
            }
            if (!known || !engineAvailable(engine)) {
                std::printf("engine %s unknown or not on this CPU\n", argv[i] + 7);
                return 1;
            }
        }
        quick |= std::strcmp(argv[i], "quick") == 0;
        duostep |= std::strcmp(argv[i], "duostep") == 0;
        tristep |= std::strcmp(argv[i], "tristep") == 0;
        kernels |= std::strcmp(argv[i], "kernels") == 0;
    }
    if (!duostep && !tristep && !kernels) duostep = tristep = kernels = true;
    std::printf("engines on this CPU: best transform %s\n", engineName(bestEngine()));
    // Our largest run first, so the memory peak is ours alone.
    if (duostep) wholeRun(2500000, 2, !quick, engine);
    if (tristep) wholeRun(1000000, 3, !quick, engine);
    if (kernels) kernelTable();
    return 0;
}
