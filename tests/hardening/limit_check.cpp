// Checks a result file's header and digit block byte for byte against n! from GMP, laid out anew.
//
// Usage: hardening_limit_check N FILE. Prints the rest of the file (the statistics lines) on
// standard output for the caller to check, and exits 1 at the first byte that differs.
#include <gmp.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The layout from the whole digit string: lines of 50 digits counted from the units digit, the
// first line right-aligned (or empty), groups of ten, a marker and an empty line after a line
// that leaves a positive multiple of 1000 digits to follow.
std::string expectedBody(unsigned long n, const std::string& digits) {
    std::string header = std::to_string(n) + "! ";
    header.resize(54, '-');
    std::string out = header + "\r\n";
    const std::size_t total = digits.size();
    std::size_t placed = 0;
    std::size_t lineDigits = total % 50;
    while (placed < total || lineDigits == 0) {
        const std::string chunk = digits.substr(placed, lineDigits);
        placed += lineDigits;
        if (!chunk.empty()) {
            const std::string padded = std::string(50 - chunk.size(), ' ') + chunk;
            for (int group = 0; group < 5; ++group) {
                if (group > 0) out += ' ';
                out += padded.substr(static_cast<std::size_t>(group) * 10, 10);
            }
        }
        const std::size_t following = total - placed;
        if (following > 0 && following % 1000 == 0) out += " ; " + std::to_string(following) + "\r\n";
        out += "\r\n";
        lineDigits = 50;
        if (placed == total) break;
    }
    return out + "\r\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s N FILE\n", argv[0]);
        return 2;
    }
    const unsigned long n = std::strtoul(argv[1], nullptr, 10);
    mpz_t factorial;
    mpz_init(factorial);
    mpz_fac_ui(factorial, n);
    char* text = mpz_get_str(nullptr, 10, factorial);
    const std::string digits(text);
    void (*release)(void*, std::size_t) = nullptr;
    mp_get_memory_functions(nullptr, nullptr, &release);
    release(text, digits.size() + 1);
    mpz_clear(factorial);

    std::ifstream file(argv[2], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    const std::string actual((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string body = expectedBody(n, digits);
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
