// Limb arrays for tests: numbers in their own storage, and their decimal digits.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engine/limbs.h"

// A number in its own storage with room for growth above the given limbs.
struct Number {
    std::vector<Limb> storage;
    LimbArray a;
    Number(std::vector<Limb> limbs, std::int32_t room, std::int32_t lowIndex = 0) : storage(std::move(limbs)) {
        a.topIndex = static_cast<std::int32_t>(storage.size()) - 1;
        storage.resize(storage.size() + static_cast<std::size_t>(room), 0);
        a.limb = storage.data();
        a.lastIndex = static_cast<std::int32_t>(storage.size()) - 1;
        a.lowIndex = lowIndex;
    }
    Number(const Number& other) : storage(other.storage), a(other.a) { a.limb = storage.data(); }
};

// Limbs 0..topIndex in decimal, the top one without leading zeros.
inline std::string decimal(const LimbArray& number) {
    std::string text = std::to_string(number.limb[number.topIndex]);
    text.reserve(9 * static_cast<std::size_t>(number.topIndex) + 9);
    char nine[16];
    for (std::int32_t i = number.topIndex - 1; i >= 0; --i) {
        std::snprintf(nine, sizeof nine, "%09u", number.limb[i]);
        text += nine;
    }
    return text;
}
