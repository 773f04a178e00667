// Checks a result file's header and digit block byte for byte against n! from GMP, laid out anew.
//
// Usage: hardening_limit_check N FILE. Prints the rest of the file (the statistics lines) on
// standard output for the caller to check, and exits 1 at the first byte that differs.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/gmp_digits.h"
#include "tests/support/result_layout.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s N FILE\n", argv[0]);
        return 2;
    }
    const unsigned long n = std::strtoul(argv[1], nullptr, 10);
    const std::string digits = factorialDigits(n);

    std::ifstream file(argv[2], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    const std::string actual((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string body = expectedBody(static_cast<std::int64_t>(n), digits);
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (i >= actual.size() || actual[i] != body[i]) {
            std::fprintf(stderr, "%lu!: file differs from the GMP layout at byte %zu of %zu (file has %zu)\n", n, i,
                         body.size(), actual.size());
            return 1;
        }
    }
    std::fwrite(actual.data() + body.size(), 1, actual.size() - body.size(), stdout);
    std::fprintf(stderr, "%lu!: %zu digits, %zu body bytes match\n", n, digits.size(), body.size());
    return 0;
}
