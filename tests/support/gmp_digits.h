// The decimal digits of n! from GMP: the oracle the tests hold the engine and the file against.
#pragma once

#include <gmp.h>

#include <string>

inline std::string factorialDigits(unsigned long n) {
    mpz_t f;
    mpz_init(f);
    mpz_fac_ui(f, n);
    std::string digits(mpz_sizeinbase(f, 10) + 2, '\0');
    mpz_get_str(digits.data(), 10, f);
    digits.resize(std::char_traits<char>::length(digits.c_str()));
    mpz_clear(f);
    return digits;
}
