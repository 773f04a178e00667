// The family of four primes below 2^49.75 in doubles: its bounds, shapes, workspace layout and tables.
#include "engine/fast/primes50.h"

#include <bit>
#include <cassert>
#include <initializer_list>
#include <new>

#include "engine/fast/tables.h"
#include "engine/fast/workspace.h"

namespace zbfast {

namespace {

using u64 = std::uint64_t;
using u128 = __uint128_t;  // GCC's own name for it, which -Wpedantic accepts

constexpr std::int32_t RootLog = 24;
constexpr std::int32_t LowLength = 1 << Prime50LowLog;
constexpr std::int32_t TableQuarter = 1 << (2 * Prime50TableQuarterLog);
constexpr u64 B = LimbBase;
constexpr const u64* Primes = Prime50Values;

// The bounds the targets count on. Every prime is below 2^49.75, so that residues below 8p are
// exact integers in a double (below 2^53) and u p < 2^-3.25 (u = 2^-53, see the body). A
// coefficient of two points of n limbs each is below min(points) 10^(18 n), and the primes a shape
// takes exceed that for every product of up to 2^22 limbs: three primes for two limbs
// (min(points) <= 2^20), four for three (min(points) <= (2^22 + 4) / 6 = 699051), so that Garner's
// sum is the coefficient itself.
static_assert(Primes[0] < Primes[1] && Primes[1] < Primes[2] && Primes[2] < Primes[3]);
static_assert(Primes[3] <= 946765195598453ull);  // 2^49.75 rounded down
static_assert(Prime50MaxLog + 1 <= RootLog && Prime50TableQuarterLog * 2 > Prime50LowLog);
constexpr u128 P01 = static_cast<u128>(Primes[0]) * Primes[1];
constexpr u64 E18 = 1000000000000000000ull;
// p0 p1 p2 / 2^20 > 10^36 > (10^18 - 1)^2, in steps that stay below 2^128 (each floor a lower bound).
static_assert(P01 / (u64{1} << 20) * Primes[2] / E18 > E18);
// p0 p1 p2 p3 / 10^54 > 699051, likewise.
static_assert(P01 / E18 * Primes[2] / E18 * Primes[3] / E18 > 699051);

// The residue in [-p/2, p/2], as a double (exact: below 2^49.75).
double centred(u64 x, u64 p) {
    x %= p;
    return x <= p / 2 ? static_cast<double>(x) : -static_cast<double>(p - x);
}

// to[t] = w^(step t) for t < count.
void powers(double* to, u64 w, u64 step, std::int32_t count, u64 p) {
    const u64 s = tables::powMod(w, step, p);
    u64 x = 1;
    for (std::int32_t t = 0; t < count; ++t) {
        to[t] = centred(x, p);
        x = tables::mulMod(x, s, p);
    }
}

// The doubles of the roots of blocks of 2^k points (see Prime50Prime).
std::size_t rootWords(std::int32_t k) {
    if (k % 2 == 0) {
        const std::size_t q = std::size_t{1} << (k - 2);
        return q <= TableQuarter ? 3 * q : 3 * (LowLength + q / LowLength);
    }
    const std::size_t h = std::size_t{1} << (k - 1);
    return h <= TableQuarter ? h : LowLength + h / LowLength;
}

// The transform of that many coefficients: the next power of two, at least 16 points.
std::int32_t logLengthFor(std::int32_t coefficients) {
    const auto log = static_cast<std::int32_t>(std::bit_width(static_cast<std::uint32_t>(coefficients - 1)));
    return log > 4 ? log : 4;
}
// Past a transform's end the vector loops may read (never write) up to a vector more.
constexpr std::size_t Slack = 8;

// A product of n limbs has at most n / 2 coefficients (ceil(na / 2) + ceil(nb / 2) - 1), more than
// with three limbs a point: the roots go up to that transform, which the folded lengths twist by.
std::int32_t maxLogFor(std::int32_t maxProductLimbs) { return logLengthFor(maxProductLimbs / 2); }

// The doubles the residues' buffer (each prime's residues but the last, that one's transform) and
// the spare transform take for a shape.
std::size_t shapeResidueWords(const Prime50Shape& shape) {
    return static_cast<std::size_t>(shape.primes - 1) * prime50Stride(shape.coefficients) +
           static_cast<std::size_t>(shape.length) + Slack;
}
std::size_t shapeSpareWords(const Prime50Shape& shape) { return static_cast<std::size_t>(shape.length) + Slack; }

// What the transforms of products of up to maxProductLimbs limbs take at most, over every size and
// split, by the shapes the products take. A shape depends on na + nb and on na modulo 2 and 3 alone
// (ceil(na / l) + ceil(nb / l) does), so na = 1..6 stands for every split of a size. The sizes go
// down from the longest until no shorter product can take more: the coefficients of l limbs a
// point (at most n / l + 1) rounded to the next power of two bound every shape of up to n limbs.
// The scan takes milliseconds for the longest arenas and a run asks the same several times (to
// allocate, to clear, to lay out), so each thread keeps its last answer.
struct TransformWords {
    std::size_t residues = 0, spare = 0;
};
TransformWords transformWords(std::int32_t maxProductLimbs) {
    thread_local std::int32_t lastLimbs = -1;
    thread_local TransformWords last;
    if (maxProductLimbs == lastLimbs) return last;
    TransformWords most;
    for (std::int32_t n = maxProductLimbs; n >= 2; --n) {
        std::size_t residueBound = 0, spareBound = 0;
        for (const std::int32_t limbs : {2, 3}) {
            const std::int32_t coefficients = n / limbs + 1;
            const std::size_t transform = (std::size_t{1} << logLengthFor(coefficients)) + Slack;
            const std::size_t residues = static_cast<std::size_t>(limbs) * prime50Stride(coefficients) + transform;
            if (residues > residueBound) residueBound = residues;
            if (transform > spareBound) spareBound = transform;
        }
        if (residueBound <= most.residues && spareBound <= most.spare) break;
        for (std::int32_t na = 1; na <= 6 && na < n; ++na) {
            const Prime50Shape shape = prime50Shape(na, n - na);
            if (shapeResidueWords(shape) > most.residues) most.residues = shapeResidueWords(shape);
            if (shapeSpareWords(shape) > most.spare) most.spare = shapeSpareWords(shape);
        }
    }
    lastLimbs = maxProductLimbs;
    last = most;
    return most;
}

// The columns keep b and its zeros, then a's limbs in two halves, in the residues' buffer (nb + 2 na
// <= na + nb + Prime50ColumnShorter), and their sums (na + nb rounded up to 16) in spare, which also
// holds a whole product between products.
std::size_t columnResidueWords(std::int32_t maxProductLimbs) {
    const std::int32_t shorter = maxProductLimbs / 2 < Prime50ColumnShorter ? maxProductLimbs / 2 : Prime50ColumnShorter;
    return static_cast<std::size_t>(maxProductLimbs) + static_cast<std::size_t>(shorter) + 2 * Prime50ColumnPad;
}
std::size_t columnSpareWords(std::int32_t maxProductLimbs) {
    return (static_cast<std::size_t>(maxProductLimbs) + 48 + 1) / 2;
}

// The workspace, in order: the context; each prime's roots for both directions; the residues'
// buffer; the spare transform; the scratch. Counting, the pointers go into *counted.
Prime50Context& layOut(Carver& carve, std::int32_t maxProductLimbs, Prime50Context* counted) {
    Prime50Context* const at = carve.take<Prime50Context>(1);
    Prime50Context& ctx = carve.isCounting() ? *counted : *new (at) Prime50Context{};
    ctx.maxLog = maxLogFor(maxProductLimbs);
    ctx.maxProductLimbs = maxProductLimbs;
    assert(ctx.maxLog <= Prime50MaxLog);
    for (Prime50Prime& P : ctx.prime) {
        for (auto& direction : P.roots) {
            for (std::int32_t k = 3; k <= ctx.maxLog; ++k) direction[k] = carve.take<double>(rootWords(k));
        }
    }
    const TransformWords transforms = transformWords(maxProductLimbs);
    const std::size_t columnResidues = columnResidueWords(maxProductLimbs), columnSpare = columnSpareWords(maxProductLimbs);
    ctx.residues = carve.take<double>(transforms.residues > columnResidues ? transforms.residues : columnResidues);
    ctx.spare = carve.take<double>(transforms.spare > columnSpare ? transforms.spare : columnSpare);
    ctx.scratch = carve.take<double>(3 * LowLength);
    return ctx;
}

// The roots and every constant of one prime, its roots all powers of one of order 2^RootLog.
void fillPrime(Prime50Prime& P, u64 p, std::int32_t maxLog) {
    P.p = static_cast<double>(p);
    P.pinv = 1.0 / P.p;
    const u64 root = tables::powMod(tables::generator(p), (p - 1) >> RootLog, p);
    const u64 iroot = tables::invMod(root, p);
    P.i = centred(tables::powMod(root, u64{1} << (RootLog - 2), p), p);
    P.iinv = centred(tables::powMod(iroot, u64{1} << (RootLog - 2), p), p);
    const u64 z = tables::powMod(iroot, u64{1} << (RootLog - 3), p), half = (p + 1) / 2;
    for (int k = 0; k < 4; ++k) {
        const u64 zk = tables::powMod(z, static_cast<u64>(k), p);
        if (k > 0) P.z[k - 1] = centred(zk, p);
        P.half[k] = centred(tables::mulMod(zk, half, p), p);
    }
    for (std::int32_t k = 0; k <= Prime50MaxLog; ++k) P.scale[k] = centred(p - (p - 1) / (u64{1} << k), p);
    for (int direction = 0; direction < 2; ++direction) {
        for (std::int32_t k = 3; k <= maxLog; ++k) {
            double* const to = P.roots[direction][k];
            const u64 w = tables::powMod(direction == 0 ? root : iroot, u64{1} << (RootLog - k), p);  // w_(2^k)
            if (k % 2 == 0) {
                const std::int32_t q = std::int32_t{1} << (k - 2);
                if (q <= TableQuarter) {
                    for (u64 m = 1; m <= 3; ++m) powers(to + (m - 1) * static_cast<std::size_t>(q), w, m, q, p);
                    continue;
                }
                for (u64 m = 1; m <= 3; ++m) powers(to + (m - 1) * LowLength, w, m, LowLength, p);
                for (u64 m = 1; m <= 3; ++m) {
                    powers(to + 3 * LowLength + (m - 1) * static_cast<std::size_t>(q / LowLength), w, m * LowLength,
                           q / LowLength, p);
                }
            } else {
                const std::int32_t h = std::int32_t{1} << (k - 1);
                if (h <= TableQuarter) {
                    powers(to, w, 1, h, p);
                    continue;
                }
                powers(to, w, 1, LowLength, p);
                powers(to + LowLength, w, LowLength, h / LowLength, p);
            }
        }
    }
}

std::size_t workspaceBytes(std::int32_t maxProductLimbs) {
    if (maxProductLimbs > Prime50MaxProductLimbs) return 0;
    Carver carve = Carver::counting();
    Prime50Context counted;
    layOut(carve, maxProductLimbs, &counted);
    return carve.bytes();
}

Transforms prepare(void* block, std::int32_t maxProductLimbs) {
    assert(maxProductLimbs <= Prime50MaxProductLimbs);
    Carver carve(block);
    Prime50Context& ctx = layOut(carve, maxProductLimbs, nullptr);
    assert(carve.used() <= workspaceBytes(maxProductLimbs));
    for (int i = 0; i < Prime50Primes; ++i) fillPrime(ctx.prime[i], Primes[i], ctx.maxLog);
    for (int i = 0; i < Prime50Primes; ++i) {
        for (int j = i + 1; j < Prime50Primes; ++j) ctx.inverse[i][j] = centred(tables::invMod(Primes[i] % Primes[j], Primes[j]), Primes[j]);
    }
    return {&ctx, reinterpret_cast<Limb*>(ctx.spare)};
}

std::int32_t transformLength(std::int32_t na, std::int32_t nb) { return prime50Shape(na, nb).length; }

}  // namespace

Prime50Shape prime50Shape(std::int32_t na, std::int32_t nb) {
    Prime50Shape best;
    std::int64_t bestCost = 0;
    for (const std::int32_t limbs : {2, 3}) {
        const std::int32_t coefficients = (na + limbs - 1) / limbs + (nb + limbs - 1) / limbs - 1;
        const std::int32_t log = logLengthFor(coefficients), n = std::int32_t{1} << log;
        Prime50Shape shape{limbs + 1, limbs, coefficients, log, n, false};
        std::int64_t cost = std::int64_t{100} * shape.primes * n;
        const std::int32_t shortest = limbs == 3 ? tuning::Prime50ShortestFoldedFour : tuning::Prime50ShortestFolded;
        if (n / 2 >= shortest && 5 * (n / 8) >= coefficients) {
            const std::int64_t folded = std::int64_t{tuning::Prime50FoldedCost} * shape.primes * (5 * (n / 8));
            if (folded < cost) {
                shape = {limbs + 1, limbs, coefficients, log - 1, 5 * (n / 8), true};
                cost = folded;
            }
        }
        // Four primes over three limbs only where that is cheaper.
        if (limbs == 2 || cost < bestCost) {
            best = shape;
            bestCost = cost;
        }
    }
    return best;
}

const PrimeFamily Primes50 = {"four primes below 2^49.75 in doubles", workspaceBytes, prepare, transformLength};

}  // namespace zbfast
