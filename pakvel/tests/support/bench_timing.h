// Wall-clock timing for the benchmarks that run whole programs: the median
// of a few runs, every run shown for its spread.
#pragma once

#include "process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace bench_timing {

inline double seconds(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `before` runs ahead of each timed run, untimed; `label_width` lines the
// labels of one benchmark up.
inline double median_of(int runs, int label_width, const char *what, const std::function<void()> &before,
                        const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        before();
        times.push_back(seconds(work));
    }
    std::sort(times.begin(), times.end());
    std::printf("  %-*s", label_width, what);
    for (const double t : times)
        std::printf(" %.3f", t);
    std::printf(" s\n");
    return times[times.size() / 2];
}

// A step that must work: its failure ends the benchmark with the reason.
inline void must(const process::result &r, const char *what)
{
    if (r.exit_code != 0) {
        std::fprintf(stderr, "%s failed: %s\n", what, r.err.c_str());
        std::exit(1);
    }
}

}   // namespace bench_timing
