// `tovrin list` of a bundle of 100,000 entries, the whole process (start,
// open, read the table and names, write every line, exit), as text and as
// JSON, next to `cat` reading the same bundle into /dev/null in the same
// run. Target: at most 0.1 s for the text listing. Both the time on the
// clock and the CPU time the process used are reported: on a machine
// shared with other work the clock also counts the waiting.
#include "BenchMain.h"
#include "BigBundle.h"
#include "BundleBuilder.h"
#include "Spawn.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kEntries = tvbench::kBigBundleEntries;
const auto &bundlePath = tvbench::bigBundlePath;

std::map<std::string, std::vector<double>> g_seconds, g_cpu;

void timed(benchmark::State &state, const char *key, const std::vector<std::string> &argv)
{
    bundlePath();
    if (tvbench::spawnQuietly(argv) != 0) // once untimed: caches warm, and a check that it works
        state.SkipWithError("the command failed");
    for (auto _ : state) {
        double cpu = 0;
        const auto start = std::chrono::steady_clock::now();
        const int rc = tvbench::spawnQuietly(argv, &cpu);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (rc != 0)
            state.SkipWithError("the command failed");
        state.SetIterationTime(took.count());
        g_seconds[key].push_back(took.count());
        g_cpu[key].push_back(cpu);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_TovrinList(benchmark::State &state) { timed(state, "list", {TOVRIN_EXE, "list", bundlePath()}); }
void BM_TovrinListJson(benchmark::State &state) { timed(state, "json", {TOVRIN_EXE, "list", "--json", bundlePath()}); }
void BM_CatBundle(benchmark::State &state) { timed(state, "cat", {"cat", bundlePath()}); }

BENCHMARK(BM_TovrinList)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TovrinListJson)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatBundle)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

using tvbench::median;

} // namespace

int main(int argc, char **argv)
{
    tvbench::runBenchmarks(argc, argv);
    for (const char *what : {"clock", "CPU"}) {
        auto &runs = std::string(what) == "clock" ? g_seconds : g_cpu;
        const double list = median(runs["list"]), json = median(runs["json"]), cat = median(runs["cat"]);
        if (list > 0)
            std::printf("tovrin list, %d entries, whole process, %s time (median): %.1f ms (target at most 100 ms)\n",
                        kEntries, what, list * 1e3);
        if (list > 0 && cat > 0)
            std::printf("  tovrin list / cat of the bundle: %.1f ms / %.1f ms = %.2f\n", list * 1e3, cat * 1e3,
                        list / cat);
        if (json > 0 && cat > 0)
            std::printf("  tovrin list --json / cat of the bundle: %.1f ms / %.1f ms = %.2f\n", json * 1e3, cat * 1e3,
                        json / cat);
    }
    return 0;
}
