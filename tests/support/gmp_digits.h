// The decimal digits of n! from GMP, and the digit counts of m! for increasing m: the oracles the
// tests hold the engine and the file against.
#pragma once

#include <gmp.h>

#include <cmath>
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

// The digit counts of m! for increasing m, without the engine: log10 m! summed in long double
// (error far below 10^-9 for m up to 2.5 million), and where that sum comes within 10^-9 of a whole
// number, the digits of m! themselves.
class FactorialDigitCounts {
public:
    int of(unsigned long m) {
        while (next_ <= m) {
            // Kahan's summation keeps the rounding of millions of terms out of the sum.
            const long double term = std::log10(static_cast<long double>(next_)) - compensation_;
            const long double total = sum_ + term;
            compensation_ = (total - sum_) - term;
            sum_ = total;
            ++next_;
        }
        const long double whole = std::floor(sum_);
        if (sum_ - whole < 1e-9L || whole + 1 - sum_ < 1e-9L) {
            ++exactCounts_;
            return static_cast<int>(factorialDigits(m).size());
        }
        return static_cast<int>(whole) + 1;
    }
    int exactCounts() const { return exactCounts_; }

private:
    unsigned long next_ = 2;  // log10 1 = 0
    long double sum_ = 0, compensation_ = 0;
    int exactCounts_ = 0;
};
