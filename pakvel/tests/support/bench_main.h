// The body of every benchmark program's main: Allegro without any hardware
// (memory bitmaps, packfiles), then the benchmarks named on the command line.
#pragma once

#include <allegro.h>
#include <benchmark/benchmark.h>

#include "outcome.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Goes on after a step that worked; a failed one ends the benchmark with its reason.
inline bool step_worked(benchmark::State &state, const outcome<done> &result)
{
    if (!result.ok())
        state.SkipWithError(result.error.c_str());
    return result.ok();
}

// Runs a Python peer (Debian's /usr/bin/python3) with `arguments` and
// returns the seconds it prints, one number a line. The script goes through
// the environment, so that no quoting of it can go wrong. Empty when Python
// or its modules are missing.
inline std::vector<double> python_peer_times(const std::string &script, const std::string &arguments)
{
    setenv("PAKVEL_PEER", script.c_str(), 1);
    const std::string command = "/usr/bin/python3 -c \"$PAKVEL_PEER\" " + arguments;
    std::vector<double> times;
    if (FILE *p = popen(command.c_str(), "r")) {
        double t = 0;
        while (std::fscanf(p, "%lf", &t) == 1)
            times.push_back(t);
        pclose(p);
    }
    unsetenv("PAKVEL_PEER");
    return times;
}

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
