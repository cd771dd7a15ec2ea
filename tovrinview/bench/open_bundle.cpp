// Opening a bundle of 100,000 entries with names of 20 to 40 characters:
// the core reading header, table and names, and the main window's whole open
// (list filled, first entry shown).
#include "BenchMain.h"
#include "BigBundle.h"
#include "Bundle.h"
#include "BundleBuilder.h"
#include "GeneralErrorHandler.h"
#include "Main.h"
#include "ScriptedDialogs.h"

#include <QApplication>
#include <QListWidget>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kEntries = tvbench::kBigBundleEntries;
const auto &bundlePath = tvbench::bigBundlePath;

void BM_CoreReadEntries(benchmark::State &state)
{
    const std::string &path = bundlePath();
    for (auto _ : state) {
        tv::BundleFile file;
        file.open(path);
        const tv::LABHeader header = tv::ReadLABHeader(file);
        std::vector<tv::BundleEntry> entries;
        tv::ReadEntries(file, header, entries);
        if (entries.size() != std::size_t(kEntries))
            state.SkipWithError("wrong entry count");
        benchmark::DoNotOptimize(entries.data());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_CoreReadEntries)->Unit(benchmark::kMillisecond);

void BM_MainWindowOpen(benchmark::State &state)
{
    const QString path = QString::fromStdString(bundlePath());
    ScriptedDialogs dialogs;
    tvtest::TempDir tmp;
    TMainForm form(dialogs, tmp.path().string());
    form.show();
    for (auto _ : state) {
        dialogs.answer(path);
        form.OpenLAB1->trigger();
        QApplication::processEvents(); // let the list lay out and paint its first rows
        if (form.ListBox1->count() != kEntries || form.selectedRow() != 0 || !dialogs.callsOf(DialogCall::Error).empty())
            state.SkipWithError("open failed");
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_MainWindowOpen)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tv::setApplicationTitle();
    tvbench::runBenchmarks(argc, argv);
    return 0;
}
