// Opening a bundle of 100,000 entries with names of 20 to 40 characters,
// in each layout: the core reading header, table and names, and the main
// window's whole open (list filled, first entry shown). The older layout is
// set against the newer one, measured in the same run.
#include "BenchMain.h"
#include "BenchWindow.h"
#include "BigBundle.h"
#include "Bundle.h"
#include "BundleBuilder.h"
#include "EntryList.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kEntries = tvbench::kBigBundleEntries;

std::map<std::string, std::vector<double>> g_seconds;

const std::string &pathOf(tv::LabLayout layout)
{
    return layout == tv::LabLayout::older ? tvbench::bigOlderBundlePath() : tvbench::bigBundlePath();
}

void BM_CoreReadEntries(benchmark::State &state, tv::LabLayout layout)
{
    const std::string &path = pathOf(layout);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        tv::BundleFile file;
        file.open(path);
        const tv::LABHeader header = tv::ReadLABHeader(file);
        std::vector<tv::BundleEntry> entries;
        if (tv::ReadEntries(file, header, entries) != layout || entries.size() != std::size_t(kEntries))
            state.SkipWithError("wrong layout or entry count");
        benchmark::DoNotOptimize(entries.data());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        g_seconds[std::string("core ") + tv::labLayoutName(layout)].push_back(took.count());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK_CAPTURE(BM_CoreReadEntries, newer, tv::LabLayout::newer)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CoreReadEntries, older, tv::LabLayout::older)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_MainWindowOpen(benchmark::State &state, tv::LabLayout layout)
{
    const QString path = QString::fromStdString(pathOf(layout));
    tvbench::BenchWindow window;
    TMainForm &form = window.form;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        window.open(path);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (tvtest::entryList(form)->count() != kEntries || form.selectedRow() != 0 ||
            form.document().layout() != layout || !window.dialogs.callsOf(DialogCall::Error).empty())
            state.SkipWithError("open failed");
        state.SetIterationTime(took.count());
        g_seconds[std::string("window ") + tv::labLayoutName(layout)].push_back(took.count());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK_CAPTURE(BM_MainWindowOpen, newer, tv::LabLayout::newer)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MainWindowOpen, older, tv::LabLayout::older)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void printRatios()
{
    using tvbench::median;
    for (const char *what : {"core", "window"}) {
        const double older = median(g_seconds[std::string(what) + " older"]);
        const double newer = median(g_seconds[std::string(what) + " newer"]);
        if (older > 0 && newer > 0)
            std::printf("%s open of 100,000 entries, older / newer layout (medians): %.1f ms / %.1f ms = %.2f\n", what,
                        older * 1e3, newer * 1e3, older / newer);
    }
}

} // namespace

int main(int argc, char **argv)
{
    tvbench::runWindowBenchmarks(argc, argv);
    printRatios();
    return 0;
}
