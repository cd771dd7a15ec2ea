// The main window's entry filter on 100,000 entries: each key press filters
// the names and refills the list. A keystroke has a budget of 50 ms (what a
// typist notices); the median and the worst keystroke are set against it, in
// wall-clock time and in the GUI thread's processor time (which a machine
// busy with other work does not inflate).
#include "BenchMain.h"
#include "BenchWindow.h"
#include "BigBundle.h"
#include "EntryList.h"

#include <QApplication>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr double kBudgetSeconds = 0.050;
std::vector<double> g_keystrokes, g_keystrokesCpu;

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The filter's text after each key press: typed letter by letter, then
// erased again; ".t" shows almost every entry, the worst case for the refill.
std::vector<QString> keystrokes()
{
    std::vector<QString> out;
    for (const QString &word : {QStringLiteral("dir1\\ab"), QStringLiteral(".t"), QStringLiteral("*q?z")}) {
        for (qsizetype n = 1; n <= word.size(); ++n)
            out.push_back(word.left(n));
        for (qsizetype n = word.size() - 1; n >= 0; --n)
            out.push_back(word.left(n));
    }
    return out;
}

void BM_FilterKeystroke(benchmark::State &state)
{
    tvbench::BenchWindow window;
    TMainForm &form = window.form;
    window.open(QString::fromStdString(tvbench::bigBundlePath()));
    if (tvtest::entryList(form)->count() != tvbench::kBigBundleEntries) {
        state.SkipWithError("open failed");
        return;
    }
    const std::vector<QString> texts = keystrokes();
    std::size_t next = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadSeconds();
        tvtest::entryFilter(form)->setText(texts[next]);
        QApplication::processEvents(); // the list lays out and paints its rows
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        g_keystrokesCpu.push_back(threadSeconds() - cpuStart);
        state.SetIterationTime(took.count());
        g_keystrokes.push_back(took.count());
        next = (next + 1) % texts.size();
    }
    if (tvtest::entryList(form)->count() != tvbench::kBigBundleEntries)
        state.SkipWithError("the list is not whole again");
}
// Three rounds of every keystroke.
BENCHMARK(BM_FilterKeystroke)->Iterations(3 * 26)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    tvbench::runWindowBenchmarks(argc, argv);
    const auto report = [](const char *what, const std::vector<double> &times) {
        if (times.empty())
            return;
        const double worst = *std::max_element(times.begin(), times.end());
        const double typical = tvbench::median(times);
        std::printf("filter keystroke on 100,000 entries (%s) / 50 ms budget: median %.1f ms = %.2f, worst %.1f ms = "
                    "%.2f\n",
                    what, typical * 1e3, typical / kBudgetSeconds, worst * 1e3, worst / kBudgetSeconds);
    };
    report("wall clock", g_keystrokes);
    report("GUI thread's processor time", g_keystrokesCpu);
    return 0;
}
