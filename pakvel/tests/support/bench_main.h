// The body of every benchmark program's main: Allegro without any hardware
// (memory bitmaps, packfiles), then the benchmarks named on the command line.
#pragma once

#include <allegro.h>
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

// `after`, when given, runs once the benchmarks are done (a summary line).
inline int run_benchmarks(int argc, char **argv, void (*after)() = nullptr)
{
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) {
        std::fprintf(stderr, "cannot start Allegro: %s\n", allegro_error);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    if (after)
        after();
    benchmark::Shutdown();
    return 0;
}
