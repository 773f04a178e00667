// Limb arrays for tests: numbers in their own storage, and their decimal digits.
#pragma once

#include <algorithm>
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

// The limbs of a decimal digit string without leading zeros, least significant first.
inline std::vector<Limb> limbsOf(const std::string& digits) {
    std::vector<Limb> limbs;
    for (std::size_t end = digits.size(); end > 0;) {
        const std::size_t begin = end >= 9 ? end - 9 : 0;
        limbs.push_back(static_cast<Limb>(std::stoul(digits.substr(begin, end - begin))));
        end = begin;
    }
    return limbs;
}

// The number of a digit string as a finished run holds it: in a block of lastIndex + 1 limbs (more
// if the digits need them), zero above the top limb, lowIndex at the lowest limb that is not zero.
inline Number numberOf(const std::string& digits, std::int32_t lastIndex) {
    std::vector<Limb> limbs = limbsOf(digits);
    const auto low = static_cast<std::int32_t>(
        std::find_if(limbs.begin(), limbs.end() - 1, [](Limb limb) { return limb != 0; }) - limbs.begin());
    const auto room = std::max(0, lastIndex + 1 - static_cast<std::int32_t>(limbs.size()));
    return Number(std::move(limbs), room, low);
}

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
