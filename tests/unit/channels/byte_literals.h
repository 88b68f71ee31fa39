/*
 * Builds expected wire bytes from runs of integers or text, plus zero-filled buffers and the join
 * of two buffers.
 */
#pragma once

// Writes expected wire bytes by hand: bytes({{7, 2}, "hi", {0}}) is
// {7, 2, 'h', 'i', 0}.

#include "channels/value.h"

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace lumivo::channels::testing {

struct ByteRun {
    Bytes data;
    // Each int keeps only its low eight bits, so -1 and 0xff give the same byte.
    ByteRun(std::initializer_list<int> values) {
        for (const int v : values) {
            data.push_back(static_cast<std::uint8_t>(v));
        }
    }
    // Text from a char pointer stops at its first NUL, so a NUL byte must come from an integer
    // run.
    ByteRun(const char* text) : ByteRun(std::string_view(text)) {}
    ByteRun(std::string_view text) : data(text.begin(), text.end()) {}
};

inline Bytes bytes(std::initializer_list<ByteRun> runs) {
    Bytes out;
    for (const ByteRun& run : runs) {
        out.insert(out.end(), run.data.begin(), run.data.end());
    }
    return out;
}

inline Bytes zeros(std::size_t n) {
    return Bytes(n, 0);
}

inline Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace lumivo::channels::testing
