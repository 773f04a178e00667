// The whole job of a run (the multiplication and the digits in the file's layout) on each engine,
// against GMP's own factorial and against GMP keeping the same stretches as a binary counter;
// each in a process of its own, so that every peak resident size is that job's alone.
//
// Usage: bench_engine [quick] [repeat=K] [engine=NAME]... [duostep|duostep-million|tristep]...
//   [duostep=N|tristep=N]... [levels] [lengths] [small] [products]
//   quick: no GMP runs; repeat=K: each job K times, the fastest shown; engine=NAME: only those
//   engines (best, reference, or a target this CPU runs by its name, as the first line lists them);
//   the runs named (all three when none is): duostep 2,500,000!, duostep 1,000,000!, tristep
//   1,000,000!, and either build's run of any n! up to 2,500,000!; levels: the time per level of
//   the counter for the last run named (duostep 2,500,000! when none is) on the first engine named
//   (its products noted, then made again one by one under the clock); lengths: a product just past
//   2^k on each transform length that holds it (5, 6, 7 and 8 x 2^(k-2)) on the best target, the
//   figures the lengths are chosen by; small: products of a few hundred limbs and less, balanced and
//   lopsided, on the first engine named (the best one when none is), the figures for where columns
//   give way to transforms; products: balanced products from 2^10 limbs to the final product of
//   2,500,000! on each target named (every one this CPU runs when none is), the targets compared.
#include <gmp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/counter.h"
#include "engine/factorial.h"
#include "engine/fast/primes32.h"
#include "engine/limbs.h"
#include "engine/multiply.h"
#include "engine/selfcheck.h"
#include "engine/target.h"
#include "platform/platform.h"
#include "result/result_file.h"
#include "timing/clocks.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A schedule with the target of its products; named as engine=NAME takes it.
struct Engine {
    Schedule schedule = Schedule::Counter;
    const TargetRecord* target = nullptr;
    const char* name() const { return schedule == Schedule::Reference ? "reference" : target->name; }
};
// What engine=NAME may name: the best target, the reference schedule, and each target this CPU runs.
bool findEngine(const std::string& name, Engine& engine) {
    if (name == "best" || name == "reference") {
        engine = {name == "best" ? Schedule::Counter : Schedule::Reference, &bestTarget()};
        return true;
    }
    for (const TargetRecord* target : availableTargets()) {
        if (name == target->name) {
            engine = {Schedule::Counter, target};
            return true;
        }
    }
    return false;
}

struct Result {
    double multiply = 0;  // seconds
    double format = 0;
    double check = 0;     // the self-check's side after the product, which the program makes before it shows it
    long peak = 0;        // kB
};

// Runs job in a child process and returns what it measured.
template <typename Job>
Result inChild(Job job) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        Result r = job();
        r.peak = peakKilobytes();
        const ssize_t written = write(pipeEnds[1], &r, sizeof r);
        _exit(written == sizeof r ? 0 : 1);
    }
    close(pipeEnds[1]);
    Result r;
    if (read(pipeEnds[0], &r, sizeof r) != sizeof r) r = Result{};
    close(pipeEnds[0]);
    waitpid(child, nullptr, 0);
    return r;
}

// The run of job (each in a child) with the shortest total of repeat runs.
template <typename Job>
Result fastest(int repeat, Job job) {
    Result best = inChild(job);
    for (int i = 1; i < repeat; ++i) {
        const Result r = inChild(job);
        if (r.multiply + r.format < best.multiply + best.format) best = r;
    }
    return best;
}

// Our run as the program makes it: the memory, the passes with every progress check, then the
// digits as the file has them.
Result ours(std::int32_t n, std::int32_t factors, const Engine& engine) {
    Result r;
    LimbArray number;
    void* workspace =
        sizeLimbArray(number, n) ? platform::allocateZeroed(factorialWorkspaceBytes(n, *engine.target)) : nullptr;
    if (workspace == nullptr) {
        std::printf("  no memory\n");
        return r;
    }
    FactorialRun run;
    startFactorial(run, workspace, number, n, factors, engine.schedule, *engine.target);
    const FactorialResidues expected = factorialResidues(n);
    std::int64_t shown = 0;
    const auto start = Clock::now();
    ProgressCheck check;
    while (advanceToCheck(run, number, check)) shown += check.passValue + check.digits;  // what the run would show
    finishFactorial(run, number);
    r.multiply = secondsSince(start);
    if (shown == 0 && n >= 999) std::printf("  no progress checks\n");
    const auto checkStart = Clock::now();
    if (!resultMatches(number, expected)) std::printf("  the self-check fails\n");
    r.check = secondsSince(checkStart);
    platform::OutputFile* file = platform::createOutputFile(platform::FilePath{"/dev/null", "/dev/null"});
    LineWriter writer;
    startLineWriter(writer, file);
    RunClocks clocks;
    const auto formatStart = Clock::now();
    writeResultBody(writer, n, number, clocks);
    flushLineWriter(writer);
    r.format = secondsSince(formatStart);
    platform::finishOutputFile(file);
    return r;
}

double decimalSeconds(const mpz_t f) {
    std::vector<char> text(mpz_sizeinbase(f, 10) + 2);
    const auto start = Clock::now();
    mpz_get_str(text.data(), 10, f);
    return secondsSince(start);
}

Result gmpFactorial(std::int32_t n) {
    Result r;
    mpz_t f;
    mpz_init(f);
    const auto start = Clock::now();
    mpz_fac_ui(f, static_cast<unsigned long>(n));
    r.multiply = secondsSince(start);
    r.format = decimalSeconds(f);
    mpz_clear(f);
    return r;
}

std::int32_t limbClass(const mpz_t x) {
    std::int32_t c = 0;
    while ((mpz_size(x) >> (c + 1)) != 0) ++c;
    return c;
}

// GMP with the same stretches kept the same way: each stretch's product on top, the top two
// multiplied while their sizes are of one class, the rest multiplied out at the end.
Result gmpCounter(std::int32_t n, std::int32_t factors) {
    Result r;
    std::vector<mpz_t> stack(64);
    std::size_t entries = 0;
    for (auto& e : stack) mpz_init(e);
    const auto start = Clock::now();
    mpz_set_ui(stack[entries++], factors == 3 && n % 3 == 2 ? 2 : 1);
    Stretches walk = startStretches(n, factors);
    Stretch stretch;
    while (nextStretch(walk, stretch)) {
        mpz_t& top = stack[entries++];
        mpz_set_ui(top, 1);
        for (std::int32_t s = stretch.first; s <= stretch.last; s += factors) {
            mpz_mul_ui(top, top, static_cast<unsigned long>(passMultiplier(s, factors)));
        }
        while (entries >= 2 && limbClass(stack[entries - 1]) >= limbClass(stack[entries - 2])) {
            mpz_mul(stack[entries - 2], stack[entries - 2], stack[entries - 1]);
            --entries;
        }
    }
    while (entries >= 2) {
        mpz_mul(stack[entries - 2], stack[entries - 2], stack[entries - 1]);
        --entries;
    }
    r.multiply = secondsSince(start);
    r.format = decimalSeconds(stack[0]);
    for (auto& e : stack) mpz_clear(e);
    return r;
}

void printRow(const char* what, const Result& r, double gmpTotal) {
    const double total = r.multiply + r.format;
    std::printf("  %-34s %8.4f s + %6.4f s = %8.4f s", what, r.multiply, r.format, total);
    if (gmpTotal > 0) std::printf("  x%.3f of GMP's factorial", total / gmpTotal);
    if (r.check > 0) std::printf("  check %.1f ms", r.check * 1e3);
    std::printf("   peak %ld kB\n", r.peak);
}

std::int32_t sizeClass(std::int32_t limbs) {
    std::int32_t c = 0;
    while ((limbs >> (c + 1)) != 0) ++c;
    return c;
}

// Time per size class of the counter's products for one run: the run notes each product's
// lengths, then each is made again on factors of those lengths, timed one by one.
void levelTable(std::int32_t n, std::int32_t factors, const TargetRecord& target) {
    LimbArray number;
    void* workspace = sizeLimbArray(number, n) ? platform::allocateZeroed(factorialWorkspaceBytes(n, target)) : nullptr;
    if (workspace == nullptr) return;
    std::vector<ProductShape> shapes(std::size_t{1} << 21);
    ProductLog log{shapes.data(), static_cast<std::int64_t>(shapes.size()), 0};
    FactorialRun run;
    startFactorial(run, workspace, number, n, factors, Schedule::Counter, target);
    run.counter.log = &log;
    const auto start = Clock::now();
    ProgressCheck check;
    while (advanceToCheck(run, number, check)) {
    }
    finishFactorial(run, number);
    const double total = secondsSince(start);
    if (log.count > log.capacity) {
        std::printf("  more products than noted\n");
        return;
    }
    // The factors: limbs of the number itself, every one below 10^9; the products go to the
    // counter's own tables and buffers.
    std::vector<Limb> out(static_cast<std::size_t>(number.lastIndex) + 2);
    std::vector<double> levelSeconds;
    std::vector<std::int64_t> levelMerges;
    for (std::int64_t i = 0; i < log.count; ++i) {
        const ProductShape& shape = shapes[static_cast<std::size_t>(i)];
        const auto k = static_cast<std::size_t>(sizeClass(shape.a + shape.b));
        if (levelSeconds.size() <= k) {
            levelSeconds.resize(k + 1, 0);
            levelMerges.resize(k + 1, 0);
        }
        const auto productStart = Clock::now();
        multiplyNumbers(run.counter.products, out.data(), number.limb, shape.a, number.limb + shape.a, shape.b, target);
        levelSeconds[k] += secondsSince(productStart);
        ++levelMerges[k];
    }
    std::printf("\nTime per level of the counter (%s, %d!, %s): products whose size is 2^k to 2^(k+1) limbs\n",
                factors == 3 ? "tristep" : "duostep", n, target.name);
    double merged = 0;
    for (std::size_t k = 0; k < levelSeconds.size(); ++k) {
        if (levelMerges[k] == 0) continue;
        std::printf("  k = %2zu  %8lld products  %8.4f s\n", k, static_cast<long long>(levelMerges[k]), levelSeconds[k]);
        merged += levelSeconds[k];
    }
    std::printf("  all products %.4f s (made again) of the run's %.4f s; the rest is the passes into leaves and the\n"
                "  digit counts\n",
                merged, total);
    releaseLimbArray(number);
}

// A product whose coefficients just pass 2^k through each length that holds it, the lengths taking
// turns so that a change in the machine's speed falls on all of them alike; the faster of the
// turns. On the first target named if its family has those lengths (the 32-bit one, one limb a
// point, or IFMA's, two), else on the best target of the 32-bit family.
void lengthTable(const TargetRecord& named) {
    const TargetRecord* target = &GenericTarget;
    if (named.primes == &zbfast::Primes32 || named.primes == &zbfast::Primes32Montgomery ||
        std::string(named.name) == "ifma") {
        target = &named;
    } else {
        for (const TargetRecord* t : availableTargets()) {
            if (t->primes == &zbfast::Primes32) {
                target = t;
                break;
            }
        }
    }
    // A family whose points hold two limbs takes 1024 limbs in 512 points.
    const std::int32_t perPoint = target->primes->transformLength(512, 512) <= 512 ? 2 : 1;
    const std::int32_t Longest = perPoint << 21;
    std::vector<unsigned char> block(multiplyWorkspaceBytes(Longest, *target));
    Multiplier multiplier;
    prepareMultiply(multiplier, block.data(), Longest, *target);
    std::printf("\nA product of %d x 2^k + 1 limbs (halves) on each length of N = 2^k points and more (%s), against 2N:\n",
                perPoint, target->name);
    std::uint64_t seed = 1;
    // The transforms themselves, from products just past the vector columns' 256 limbs on.
    for (std::int32_t k = 8; k <= 20; ++k) {
        const std::int32_t N = 1 << k, total = perPoint * N + 1, na = total / 2, nb = total - na;
        std::vector<Limb> factors(static_cast<std::size_t>(total)), out(static_cast<std::size_t>(total));
        for (Limb& limb : factors) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            limb = static_cast<Limb>((seed >> 33) % LimbBase);
        }
        const std::int32_t lengths[] = {5 * N / 4, 6 * N / 4, 7 * N / 4, 2 * N};
        double best[4] = {1e9, 1e9, 1e9, 1e9};
        const std::int32_t repeats = N < 4096 ? 2000000 / (N * 8) : 1;
        for (int turn = 0; turn < 7; ++turn) {
            for (int i = 0; i < 4; ++i) {
                const auto start = Clock::now();
                for (std::int32_t r = 0; r < repeats; ++r) {
                    target->multiply(multiplier.transforms.tables, factors.data(), na, factors.data() + na, nb, lengths[i],
                                     out.data());
                }
                const double seconds = secondsSince(start) / repeats;
                if (seconds < best[i]) best[i] = seconds;
            }
        }
        std::printf("  N = 2^%-2d", k);
        for (int i = 0; i < 4; ++i) std::printf("  %7d: %9.1f us (%.2f)", lengths[i], best[i] * 1e6, best[i] / best[3]);
        std::printf("\n");
    }
}

// Products of na x nb limbs on target, the faster of 15 turns each: the counter's shapes (leaves of
// 14 or 15 limbs, doubling) and lopsided ones.
void smallTable(const TargetRecord& target) {
    constexpr std::int32_t Longest = 1 << 14;
    std::vector<unsigned char> block(multiplyWorkspaceBytes(Longest, target));
    Multiplier multiplier;
    prepareMultiply(multiplier, block.data(), Longest, target);
    std::uint64_t seed = 1;
    std::vector<Limb> factors(16384), out(16384);
    for (Limb& limb : factors) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        limb = static_cast<Limb>((seed >> 33) % LimbBase);
    }
    const std::int32_t shapes[][2] = {{8, 8},     {14, 14},   {14, 15},   {20, 20},    {24, 24},   {29, 30},   {40, 40},
                                      {48, 48},   {58, 59},   {64, 64},   {96, 96},    {116, 118}, {128, 128}, {144, 144},
                                      {160, 160}, {200, 200}, {232, 236}, {256, 256},  {464, 470}, {30, 100},  {60, 200},
                                      {40, 400},  {48, 1000}, {49, 1000}, {64, 600},   {100, 900}, {128, 600}, {20, 1000},
                                      {48, 4000}, {64, 4000}, {96, 1000}, {97, 1000}, {96, 4000}, {128, 4000}};
    std::printf("\nProducts of na x nb limbs (%s):\n", target.name);
    for (const auto& shape : shapes) {
        const std::int32_t na = shape[0], nb = shape[1];
        double best = 1e9;
        const std::int32_t repeats = 200000 / (na + nb);
        for (int turn = 0; turn < 15; ++turn) {
            const auto start = Clock::now();
            for (std::int32_t r = 0; r < repeats; ++r) {
                multiplyNumbers(multiplier, out.data(), factors.data(), na, factors.data() + 8192, nb, target);
            }
            const double seconds = secondsSince(start) / repeats;
            if (seconds < best) best = seconds;
        }
        std::printf("  %4d x %4d: %8.3f us\n", na, nb, best * 1e6);
    }
}

// Balanced products from 2^10 limbs to the final product of 2,500,000! on each target, the
// targets taking turns so that a change in the machine's speed falls on all of them alike; the
// faster of seven turns.
void productTable(const std::vector<Engine>& engines) {
    const std::int32_t longest = lastIndexFor(2500000) + 1;
    std::vector<const TargetRecord*> targets;
    std::vector<std::vector<unsigned char>> blocks;
    std::vector<Multiplier> multipliers;
    for (const Engine& e : engines) {
        if (e.schedule != Schedule::Counter) continue;
        targets.push_back(e.target);
        blocks.emplace_back(multiplyWorkspaceBytes(longest, *e.target));
        multipliers.emplace_back();
        prepareMultiply(multipliers.back(), blocks.back().data(), longest, *e.target);
    }
    std::printf("\nBalanced products of n limbs on each target (the time against the first's):\n");
    std::uint64_t seed = 1;
    std::vector<std::int32_t> totals;
    for (std::int32_t k = 10; k <= 20; ++k) totals.push_back(1 << k);
    for (const std::int32_t total : {5 << 18, 7 << 18, longest - 13}) totals.push_back(total);  // the last: the final product
    for (const std::int32_t total : totals) {
        const std::int32_t na = total / 2, nb = total - na;
        std::vector<Limb> factors(static_cast<std::size_t>(total)), out(static_cast<std::size_t>(total));
        for (Limb& limb : factors) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            limb = static_cast<Limb>((seed >> 33) % LimbBase);
        }
        const std::int32_t repeats = total < 65536 ? 4000000 / total : 1;
        std::vector<double> best(targets.size(), 1e9);
        for (int turn = 0; turn < 7; ++turn) {
            for (std::size_t i = 0; i < targets.size(); ++i) {
                const auto start = Clock::now();
                for (std::int32_t r = 0; r < repeats; ++r) {
                    multiplyNumbers(multipliers[i], out.data(), factors.data(), na, factors.data() + na, nb, *targets[i]);
                }
                const double seconds = secondsSince(start) / repeats;
                if (seconds < best[i]) best[i] = seconds;
            }
        }
        std::printf("  %8d limbs (%4.1f Mbit):", total, total * 29.897 / 1e6);
        for (std::size_t i = 0; i < targets.size(); ++i) {
            std::printf("  %s %9.1f us (%.2f)", targets[i]->name, best[i] * 1e6, best[i] / best[0]);
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bool quick = false, levels = false, lengths = false, small = false, products = false;
    int repeat = 1;
    std::vector<Engine> engines;
    struct Run {
        const char* name;
        std::int32_t n, factors;
        bool chosen;
    };
    std::vector<Run> runs = {{"duostep", 2500000, 2, false}, {"duostep-million", 1000000, 2, false}, {"tristep", 1000000, 3, false}};
    bool anyRun = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        quick |= arg == "quick";
        if (arg.rfind("repeat=", 0) == 0) repeat = std::atoi(arg.c_str() + 7) > 1 ? std::atoi(arg.c_str() + 7) : 1;
        levels |= arg == "levels";
        lengths |= arg == "lengths";
        small |= arg == "small";
        products |= arg == "products";
        if (arg.rfind("engine=", 0) == 0) {
            Engine engine;
            if (!findEngine(arg.substr(7), engine)) {
                std::printf("engine %s unknown or not on this CPU\n", arg.c_str() + 7);
                return 1;
            }
            engines.push_back(engine);
        }
        for (Run& run : runs) {
            if (arg == run.name) run.chosen = anyRun = true;
        }
        for (const char* build : {"duostep=", "tristep="}) {
            if (arg.rfind(build, 0) != 0) continue;
            const long n = std::atol(arg.c_str() + 8);
            if (n < 1 || n > 2500000) {
                std::printf("%s: n from 1 to 2500000\n", arg.c_str());
                return 1;
            }
            runs.push_back({build, static_cast<std::int32_t>(n), build[0] == 't' ? 3 : 2, true});
            anyRun = true;
        }
    }
    if (engines.empty()) {
        for (const TargetRecord* target : availableTargets()) engines.push_back({Schedule::Counter, target});
    }
    std::printf("targets on this CPU, the fastest first:");
    for (const TargetRecord* target : availableTargets()) std::printf(" %s", target->name);
    std::printf("; one thread; the formatting writes the digit block to /dev/null\n");
    for (const Run& run : runs) {
        if (anyRun && !run.chosen) continue;
        std::printf("\n%s %d!: multiplication + formatting\n", run.factors == 3 ? "tristep" : "duostep", run.n);
        double gmpTotal = 0;
        if (!quick) {
            const Result fac = fastest(repeat, [&] { return gmpFactorial(run.n); });
            gmpTotal = fac.multiply + fac.format;
            printRow("GMP mpz_fac_ui + mpz_get_str", fac, 0);
            printRow("GMP counter of the stretches", fastest(repeat, [&] { return gmpCounter(run.n, run.factors); }),
                     gmpTotal);
        }
        for (const Engine& e : engines) {
            const std::string what = std::string("ours, ") + e.name();
            printRow(what.c_str(), fastest(repeat, [&] { return ours(run.n, run.factors, e); }), gmpTotal);
        }
    }
    const TargetRecord& named = engines.empty() ? bestTarget() : *engines[0].target;
    // The levels of the last run named (duostep 2,500,000! when none is).
    Run last = runs.front();
    for (const Run& run : runs) {
        if (run.chosen) last = run;
    }
    if (levels) levelTable(last.n, last.factors, named);
    if (lengths) lengthTable(named);
    if (small) smallTable(named);
    if (products) productTable(engines);
    return 0;
}
