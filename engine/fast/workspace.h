// The one way a workspace is laid out: the same code counts its bytes and carves a block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zbfast {
// Internal to each file (a family's layout may be in a target's own copy, as tables.h says).
namespace {

// Hands out 64-byte aligned pieces, one after another. Counting (Carver::counting()) it starts at
// address 0 and its pieces are offsets never written through; bytes() is then what a block must
// have, wherever it starts.
class Carver {
public:
    static Carver counting() { return Carver(std::uintptr_t{0}); }
    explicit Carver(void* block) : Carver(reinterpret_cast<std::uintptr_t>(block)) {}

    bool isCounting() const { return start == 0; }
    template <typename T>
    T* take(std::size_t count) {
        next = (next + 63) / 64 * 64;
        T* const piece = reinterpret_cast<T*>(next);
        next += count * sizeof(T);
        return piece;
    }
    // Counting: a block of this many bytes holds every piece taken, however it is aligned.
    std::size_t bytes() const { return used() + 63; }
    // The bytes from the start to the end of the last piece.
    std::size_t used() const { return next - start; }

private:
    explicit Carver(std::uintptr_t at) : start(at), next(at) {}
    std::uintptr_t start, next;
};

}  // namespace
}  // namespace zbfast
