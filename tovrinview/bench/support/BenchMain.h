// What every benchmark program here does before printing its ratios against
// the peers measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace tvbench {

// Google Benchmark's own command line (--benchmark_filter and the like),
// then every benchmark the filter lets through.
inline void runBenchmarks(int &argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace tvbench
