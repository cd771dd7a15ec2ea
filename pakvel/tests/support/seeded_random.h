// A small random generator of the benchmarks' own, so that every run builds
// the same files.
#pragma once

#include <cstdint>

struct lcg {
    std::uint32_t state;
    std::uint32_t next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int below(int n) { return int(next() % std::uint32_t(n)); }
};
