// Every tuning threshold of the products in one place, each with the machine and the figures behind it.
//
// Machine: the build machine, an AMD EPYC (family 26) with 48 KB of first-level data cache and 1 MB
// of second-level cache a core; one core, the faster of repeated runs (bench/engine). Changing a
// value here changes no result, only the speed and the workspace.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zbfast::tuning {

// ---- The transforms over three primes below 2^30 (32-bit words) ---------------------------------

// Stages shorter than 2^TableLog have a table of their own twiddles, and a transform of this length
// (128 KB, and 256 KB of twiddles with their quotients) runs in the second-level cache, so longer ones go to it in
// pieces of this length. 2,500,000! in two factors a pass, AVX-512 and SSE4.1 (the best of six):
// 0.178 and 0.579 s with 15, 0.183 and 0.595 s with 14, 0.177 and 0.569 s with 16, whose tables
// take 1.5 MB more.
inline constexpr std::int32_t TableLog = 15;
// The longer stages take w^j as w^(j mod 2^LowLog) times a root of lower order from the tables.
// Measured as TableLog: 0.176 and 0.575 s with 9, 0.181 and 0.579 s with 11, all within the noise.
inline constexpr std::int32_t LowLog = 10;
// The shortest lengths of 5, 6 and 7 x 2^(k-3) points a product takes in place of the next 2^k:
// below them the twisted parts' extra passes cost more than the points they save. bench/engine
// lengths (AVX-512), a product of 2^k + 1 limbs against 2^(k+1) points: 5/4 of 2^8 0.87 of the time,
// 6/4 of 2^8 0.95, 7/4 of 2^8 1.21, of 2^9 1.06, of 2^10 0.99. (The figure for 160 points, below
// what the bench makes, was not kept.)
inline constexpr std::int32_t ShortestFiveEighths = 160;
inline constexpr std::int32_t ShortestSixEighths = 384;
inline constexpr std::int32_t ShortestSevenEighths = 1792;

// Vectors of coefficients the recombination takes side by side, each step for all of them before
// the next. 2,500,000! in two factors a pass, AVX-512, AVX2 and SSE4.1: 0.170, 0.309 and 0.564 s
// with 4 against 0.175, 0.324 and 0.592 with 1, 0.172, 0.314 and 0.569 with 2, 0.168, 0.304 and
// 0.561 with 8.
inline constexpr std::int32_t RecombineVectors = 4;

// ---- The transforms over three primes below 2^62 (64-bit words) ---------------------------------

// As TableLog and LowLog, for points of 8 bytes: a transform of 2^13 points is 64 KB, with 128 KB
// of roots and their quotients a direction. 2,500,000! in two factors a pass and 1,000,000! in
// three: 1.200-1.204 and 0.399-0.420 s with 13 against 1.200-1.204 and 0.402-0.404 with 14, 1.174
// and 0.393 with 15 (1,000,000!'s peak 19.3 MB with 13, 20.1 with 14, 21.5 with 15: GMP's 24.4).
inline constexpr std::int32_t Prime64TableLog = 13;
inline constexpr std::int32_t Prime64LowLog = 10;

// ---- The transforms over four primes below 2^49.75 (doubles) ------------------------------------

// The radix-4 levels of quarter up to 4^Prime50TableQuarterLog read their roots from full tables,
// and the transform goes to the second-level cache in pieces of four times that: 2^14 points of 8
// bytes, 128 KB, with 128 KB of roots a prime and direction (not measured apart).
inline constexpr std::int32_t Prime50TableQuarterLog = 6;
// The longer levels take w^j as w^(j mod 2^Prime50LowLog) times w^(j - j mod 2^Prime50LowLog),
// made a chunk of 2^Prime50LowLog at a time (not measured apart).
inline constexpr std::int32_t Prime50LowLog = 10;
// A product takes 5N/4 points (a cyclic transform of N, a twisted one of N/4) where that times
// Prime50FoldedCost / 100 is fewer points than the shape's next other length; N at least
// Prime50ShortestFolded, as the twisted part is a transform of 16 points or more. bench/transforms
// (AVX2 with FMA), folded against not: 1,100 limbs 8.6 against 9.2 us, 4,400 37.4 against 40.0,
// 70,400 776 against 816, 1,126,400 16.0 against 16.7 ms, the final product of 2,500,000! 23.0
// against 26.6 ms; at 1,100 limbs a folded point cost what an unfolded one did (0.0045 us), so 106
// leaves the unfolded length where the two are within the noise.
inline constexpr std::int32_t Prime50FoldedCost = 106;
inline constexpr std::int32_t Prime50ShortestFolded = 64;
// Four primes' folded lengths from N = 1024 on: their recombination and fold weigh more on short
// products. Against three primes' next power of two (bench of each shape forced, us): 396 limbs
// 3.61 against 3.03 (N = 128), 913 6.91 against 6.45 (256), 1,593 13.53 against 13.56 (512), 3,680
// 29.5 against 29.9 (1024), 6,434 56.2 against 59.7 (2048), 52,330 521 against 575.
inline constexpr std::int32_t Prime50ShortestFoldedFour = 1024;

// ---- The transforms over three primes below 2^49 (52-bit products in 64-bit lanes, IFMA) ---------

// As Prime64TableLog and Prime64LowLog, points of 8 bytes; each prime has four tables of
// 2^IfmaTableLog roots by block (and the few roots by pair the long stages take). 2,500,000! in
// two factors a pass 0.124-0.125 s with 14 against 0.128-0.129 with 13; 1,000,000!'s peak 18.9 MB
// against 18.2 (GMP's 24.4).
inline constexpr std::int32_t IfmaTableLog = 14;
inline constexpr std::int32_t IfmaLowLog = 10;
// As ShortestFiveEighths and its kin, in points of two limbs. bench/engine lengths, since a factor
// in the lower half of a 2N transform is transformed from there: 5/4 of 2^8 0.91 of 2N's time, 6/4
// of 2^8 0.92-0.94, 7/4 of 2^10 1.01-1.02 (0.93-0.95 before), of 2^11 0.97, of 2^12 0.90-0.93.
inline constexpr std::int32_t IfmaShortestFiveEighths = 160;
inline constexpr std::int32_t IfmaShortestSixEighths = 384;
inline constexpr std::int32_t IfmaShortestSevenEighths = 3584;
// Blocks of 16 points the stages in registers take side by side, each step for all of them before
// the next. 2,500,000! in two factors a pass: 0.139-0.141 s with 8 against 0.143-0.144 with 4.
inline constexpr std::size_t IfmaBlocksAtOnce = 8;
// Vectors of coefficients the recombination takes side by side (as RecombineVectors; the last whole
// vectors then go one by one). A product of 8192 limbs 23.5 us with 8 against 24.6 with 4 and 24.1
// with 16; 2,500,000! in two factors a pass 0.1181 s against 0.1201 and 0.1191, 1,000,000! in three
// 0.0389 s against 0.0391 and 0.0391.
inline constexpr std::int32_t IfmaRecombineVectors = 8;

// ---- Where the columns give way to transforms (bench/engine small) ------------------------------

// Targets without vector columns (the plain ones): products whose shorter factor has up to 128
// limbs go by the scalar columns. bench/engine small, generic, columns against its transforms: 96 x
// 96 limbs 1.96 against 5.31 us, 128 x 128 3.35 against 5.74, 100 x 900 17.8 against 27.0, 128 x
// 4000 93.8 against 166 (144 x 144 by the transforms 7.9); prime64 alike (128 x 128 3.32, 144 x
// 144 by its transforms 10.2). 2,500,000! in two factors a pass and 1,000,000! in three, generic
// 0.979-0.983 and 0.318-0.326 s with 128 against 1.009-1.015 and 0.329-0.339 with 64, prime64
// 0.987-0.992 and 0.329-0.338 against 1.013-1.019 and 0.339; 192 and 256 within the noise of 128.
inline constexpr std::int32_t ScalarColumns = 128;
// Targets of four lanes: the scalar columns up to 16 limbs, their vector columns past that. Against
// the vector columns (scalar first): SSE4.1 8 x 8 limbs 0.10 against 0.13 us, 14 x 14 0.17-0.23
// against 0.24-0.28, 20 x 20 0.35-0.48 against 0.34-0.39, 24 x 24 0.47-0.63 against 0.42-0.46
// (SSE2 alike). Targets of eight lanes and more have no scalar columns: AVX-512 14 x 14 0.25
// against 0.15 us, AVX2 0.22 against 0.22, 20 x 20 0.46 against 0.30.
inline constexpr std::int32_t FourLaneScalarColumns = 16;
// The vector columns take a product whose shorter factor has up to 48 limbs, or which has up to
// 256 limbs in all: faster than the transforms there with AVX-512, AVX2 and SSE4.1 (AVX-512:
// 58 x 59 0.70 against 1.4-1.9 us, 116 x 118 1.8-2.0 against 2.3, 20 x 1000 3.6 against 11.8;
// 232 x 236 is even; figures of the AVX-512 columns before their rows went sixteen at once, which
// now take up to 512 limbs in all there and on IFMA, below). AVX2 with FMA's columns in
// doubles: 128 x 128 1.26 us against 1.94 for 144 x 144 by its transforms.
inline constexpr std::int32_t VectorColumns = 48;
inline constexpr std::int32_t VectorColumnsProduct = 256;
// IFMA's own transforms give way to the columns up to 512 limbs in all (16-lane columns against
// them, one core: 200 x 200 1.23 against 1.65 us, 224 x 224 1.49 against 1.94, 256 x 256 1.88
// against 2.00, 280 x 280 2.23 against 2.65, 300 x 300 2.55 against 2.54; the counter's 224 x 224
// merges by columns took tristep 1,000,000! 0.0383 -> 0.0379 s, duostep 2,500,000! 0.1176-0.1191
// -> 0.1159-0.1174 s; 450 and 600 alike).
inline constexpr std::int32_t IfmaVectorColumnsProduct = 512;
// And a shorter factor of up to 96 limbs whatever the longer one's length (no merge of tristep
// 1,000,000! or duostep 2,500,000! has such a shape; a collapse at other n may): against IFMA's
// transforms, 49 x 1000 1.78 against 4.0 us, 64 x 600 1.29 against 2.62, 64 x 4000 8.15 against
// 12.0, 96 x 1000 2.84 against 4.06, 96 x 4000 11.1 against 12.0 (97 x 1000 by the transforms 4.08,
// 100 x 900 3.05).
inline constexpr std::int32_t IfmaVectorColumns = 96;
// The AVX-512 target's 16-lane columns likewise up to 512 limbs in all, against its transforms: 160
// x 160 0.83 against 1.39 us, 200 x 200 1.22 against 1.78, 232 x 236 1.63 against 1.81, 256 x 256
// 1.88 against 1.84 (even); tristep 1,000,000! avx512 0.0457 -> 0.0454 s, duostep 2,500,000! 0.1455
// -> 0.1444 s multiplication (best of four).
inline constexpr std::int32_t Avx512VectorColumnsProduct = 512;

// ---- The counter of partial products ------------------------------------------------------------

// A leaf (the passes folded in by the pass kernel) goes on the counter once it has LeafLimbs
// limbs: the merges' products then fill their transform lengths best at the builds' limits.
// Against leaves of 8, 11, 12 and 16: 2,500,000! in two factors a pass 0.48 s against 0.55-0.66 s
// with 8, 1,000,000! in three 0.153 s against 0.159-0.169 s (the transforms of that day); from
// 1000! up no n was slower than with 8 beyond the noise. Again with a leaf's passes two in one
// sweep (AVX-512): 0.187-0.189 s against 0.200-0.203 with 12, 0.203 with 16, 0.194 with 18.
inline constexpr std::int32_t LeafLimbs = 14;
// The leaves the passes go round, all multiplied in one call so that their carry chains run side
// by side. 2,500,000! in two factors a pass, AVX-512: 0.173-0.174 s with 4 against 0.176-0.177
// with 2, 0.175-0.176 with 6 and 8 (the transforms of that day). Again on the ifma target (its
// leaves by the AVX-512 pass, whose rounds of 4 waited on their latency): 8 leaves take 0.70 of 4's
// time in the pass (perf samples, tristep 1,000,000! 195 -> 136, duostep 2,500,000! 469 -> 321),
// tristep 0.0360 -> 0.0356 s multiplication (best of six), duostep within the noise; 16 spill
// (171); the AVX2 and the plain pass within the noise (130 -> 140, 139 -> 174 of 0.46 s).
inline constexpr std::int32_t Leaves = 8;

}  // namespace zbfast::tuning
