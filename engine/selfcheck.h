// An independent check of a finished n!: the limbs against n! computed directly modulo a few primes.
#pragma once

#include <cstdint>

#include "engine/limbs.h"

// True when every limb up to the top one is below 10^9, the top one is not zero and those above it
// are, and number agrees with n! modulo three primes above any n the programs take (just below
// 2^32). Milliseconds at the limits; a wrong limb anywhere is caught.
bool resultMatches(const LimbArray& number, std::int32_t n);
