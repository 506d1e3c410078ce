// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

// Stops the run on a broken invariant; libFuzzer then keeps the input as a crash artifact.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

namespace fuzz {

using Bytes = std::span<const std::uint8_t>;

/// A fuzz input that starts with a number: its first four bytes (little-endian, missing bytes
/// zero) and what follows them.
struct ValueAndRest
{
    std::int32_t value = 0;
    Bytes rest;
};

inline ValueAndRest SplitValue(Bytes input)
{
    std::uint32_t bits = 0;
    const std::size_t taken = input.size() < 4 ? input.size() : 4;
    for (std::size_t i = 0; i < taken; ++i)
        bits |= std::uint32_t(input[i]) << (8 * i);
    return {static_cast<std::int32_t>(bits), input.subspan(taken)};
}

/// The bytes read as UTF-16 code units, two bytes each (an odd last byte is dropped). The vector
/// is sized exactly, so a read past the end reaches AddressSanitizer's red zone.
inline std::vector<char16_t> CodeUnits(Bytes input)
{
    std::vector<char16_t> units(input.size() / 2);
    if (!units.empty()) std::memcpy(units.data(), input.data(), units.size() * 2);
    return units;
}

/// True when every surrogate of @p text stands in a pair: a first half followed by a second.
inline bool IsValidUtf16(std::u16string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xDC00 && c <= 0xDFFF) return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return false;
            ++i;
        }
    }
    return true;
}

inline std::string_view AsText(Bytes input)
{
    return {reinterpret_cast<const char *>(input.data()), input.size()};
}

} // namespace fuzz
