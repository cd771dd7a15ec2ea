// What every benchmark program here does before printing its ratios against
// the peers measured in the same run.
#pragma once

#include "testsupport/Process.h"

#include <benchmark/benchmark.h>

namespace tvbench {

// Google Benchmark's own command line (--benchmark_filter and the like),
// then every benchmark the filter lets through.
inline void runBenchmarks(int &argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

using testsupport::median;

} // namespace tvbench
