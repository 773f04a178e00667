// The instruction sets a product's transforms run on: one record each, in one table per processor.
//
// A new target touches four files: its own source engine/fast/ntt_<name>.cpp (for the 32-bit family
// its Vec, static_assert(TransformVector<Vec>) and the shared body; for a family of its own also the
// family's tables and layout, from fast/tables.h and fast/workspace.h, and its PrimeFamily); its
// record, with its availability check and entry points, at its place in the table of its
// processor's fast/targets_<processor>.cpp; its name and flags in cmake/Targets.cmake; and its
// value in the enum below. Thresholds it is tuned by go in fast/tuning.h; a target that becomes
// the best on the CPUs that have it is also named in the flags oracle of tests/targets (BestTarget).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/limbs.h"

// The targets this source builds transforms for; each processor builds those it can run.
enum class Target {
    Generic,  // plain C++, three primes below 2^30 as the vector targets
    Prime64,  // plain C++, three primes below 2^62 with 128-bit products: no vector unit needed
    Sse2,     // every x86-64 CPU
    Sse41,
    Avx2,
    Avx2Fma,  // AVX2 with fused multiply-add: four primes below 2^49.75 in doubles
    Avx512,
    Ifma,     // AVX-512 with IFMA: three primes below 2^49, two limbs a point
    Neon,     // every aarch64 CPU
};

// A prime family's tables and buffers, set up in a block the caller owns: the family's own
// record of them (only the family's code reads it) and room for a whole product that is free
// between products.
struct Transforms {
    void* tables = nullptr;
    Limb* spare = nullptr;
};

// The primes a target's transforms work modulo, and everything that depends on them alone: the
// workspace (its bytes for products of up to maxProductLimbs limbs, 0 when no transform is that
// long; its setting up in a zeroed block of those bytes) and the transform length of a product.
struct PrimeFamily {
    const char* name;
    std::size_t (*workspaceBytes)(std::int32_t maxProductLimbs);
    Transforms (*prepare)(void* block, std::int32_t maxProductLimbs);
    std::int32_t (*transformLength)(std::int32_t na, std::int32_t nb);
};

// Where a product goes by columns instead of transforms, by its shorter factor's limbs or its
// own: the scalar columns up to scalarShorter; the target's own vector columns up to
// vectorShorter, or up to vectorProduct limbs in all. 0: never.
struct ColumnLimits {
    std::int32_t scalarShorter = 0;
    std::int32_t vectorShorter = 0;
    std::int32_t vectorProduct = 0;
};

// out[0..na + nb) = a[0..na) x b[0..nb), every limb below 10^9, through transforms of length
// points (the family's transformLength(na, nb), or longer), in tables of the target's family.
// Both factors are read before anything is written, so out may overlap them.
using TransformProduct = void (*)(void* tables, const Limb* a, std::int32_t na, const Limb* b, std::int32_t nb,
                                  std::int32_t length, Limb* out);
// The same by the target's vector columns, na <= nb.
using ColumnsProduct = void (*)(void* tables, const Limb* a, std::int32_t na, const Limb* b, std::int32_t nb,
                                Limb* out);
// The last step of a transform product on its own: out[0..positions) from the residues of
// coefficients [0, coefficients) that tables hold, positions >= coefficients + 1.
using Recombination = void (*)(const void* tables, std::int32_t coefficients, std::int32_t positions, Limb* out);
// The pass over the counter's leaves (as multiplyLeaves, engine/limbs.h) in the target's own way.
using LeafPasses = void (*)(LeafSet& leaves, const std::uint64_t* multipliers);

// Everything about one target. Entry points a target does not have are null.
struct TargetRecord {
    Target target;
    const char* name;
    bool (*available)();  // the processor and the operating system run it
    const PrimeFamily* primes;
    ColumnLimits columns;
    TransformProduct multiply;
    ColumnsProduct vectorColumns;
    Recombination recombine;
    LeafPasses leafPasses;  // null: multiplyLeaves
};

// The two targets every processor builds.
extern const TargetRecord GenericTarget;
extern const TargetRecord Prime64Target;

// This build's targets, the fastest first (defined by the records file of the processor built for).
std::span<const TargetRecord* const> targets();
// Those of them this CPU runs, in the same order.
std::vector<const TargetRecord*> availableTargets();
// The fastest target this CPU runs: a run asks once, where it starts, and hands it down.
const TargetRecord& bestTarget();
