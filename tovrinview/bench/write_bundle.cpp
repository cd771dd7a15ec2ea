// Writing bundles as whole `tovrin` processes, next to copying the same
// bytes with cp:
// - `tovrin pack` of a folder of about 1 GB in 10,000 files spread over
//   nested folders, against `cp -r` of that folder (target: at most 1.1 x);
// - `tovrin replace` of one small entry in the 1 GB bundle, in place,
//   against `cp` of the bundle file (target: at most 1.2 x).
//
// tovrin flushes what it wrote to the disk before it renames it into place
// (that is what makes the result survive a power cut); cp leaves the bytes
// in the page cache for the kernel to write back later. So each cp is
// also timed followed by `sync`, the same bytes on the disk: the physical
// peer of a durable write. `sync` flushes the whole machine, so that figure
// is an upper bound on a machine shared with other work.
//
// Everything lives in a private directory under /tmp, removed at the end.
// The inputs are written once and stay in the page cache; before each
// timed run the previous output is deleted and `sync` runs, untimed. Each
// command runs once untimed, then five timed times; medians give the ratios.
#include "BenchMain.h"
#include "BigTree.h"
#include "BundleBuilder.h"
#include "Spawn.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using tvbench::runOrExit;

struct Fixture {
    tvtest::TempDir dir;
    fs::path tree, bundle, pristine, output, replacement;
    std::int64_t bytes = 0;
};

void tovrin(const std::vector<std::string> &args)
{
    std::vector<std::string> argv{TOVRIN_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    if (tvbench::spawnQuietly(argv) != 0) {
        std::fprintf(stderr, "tovrin %s failed\n", args.front().c_str());
        std::exit(1);
    }
}

// The big tree as files; the bundle is their pack.
Fixture &fixture()
{
    static const std::unique_ptr<Fixture> made = [] {
        auto built = std::make_unique<Fixture>();
        Fixture &f = *built;
        f.tree = f.dir.file("DATA000");
        f.pristine = f.dir.file("pristine.lab");
        f.bundle = f.dir.file("DATA000.LAB");
        f.output = f.dir.file("out");
        f.replacement = f.dir.file("voice.wav");

        f.bytes = tvbench::writeBigTree(tvbench::bigTree(), f.tree);
        tvtest::writeFile(f.replacement, std::vector<std::uint8_t>(60000, 7));
        tovrin({"pack", "-q", f.tree.string(), f.pristine.string()});
        runOrExit("sync");
        return built;
    }();
    return *made;
}

void fresh(const Fixture &f)
{
    fs::remove_all(f.output);
    fs::create_directory(f.output);
    fs::remove(f.bundle.string() + ".bak");
    fs::remove(f.bundle);
    // The bundle to change is a second name of the pristine one: the change
    // writes a new file and renames it over this name, leaving the
    // pristine bytes as they are.
    fs::create_hard_link(f.pristine, f.bundle);
    runOrExit("sync");
}

template <class Work>
void timed(benchmark::State &state, const char *key, Work work)
{
    tvbench::timed(state, key, fixture(), fresh, work);
}

void BM_TovrinPack(benchmark::State &state)
{
    timed(state, "pack", [](Fixture &f) { tovrin({"pack", "-q", f.tree.string(), (f.output / "a.lab").string()}); });
}

void BM_CopyTreeWithCp(benchmark::State &state)
{
    timed(state, "cp -r",
          [](Fixture &f) { runOrExit("cp -r '" + f.tree.string() + "' '" + f.output.string() + "/'"); });
}

void BM_CopyTreeWithCpAndSync(benchmark::State &state)
{
    timed(state, "cp -r+sync",
          [](Fixture &f) { runOrExit("cp -r '" + f.tree.string() + "' '" + f.output.string() + "/' && sync"); });
}

void BM_TovrinReplace(benchmark::State &state)
{
    timed(state, "replace", [](Fixture &f) {
        tovrin({"replace", "-q", f.bundle.string(), "area2/sub03/deep1/file05321.bin", f.replacement.string()});
    });
}

void BM_CopyBundleWithCp(benchmark::State &state)
{
    timed(state, "cp", [](Fixture &f) { runOrExit("cp '" + f.pristine.string() + "' '" + f.output.string() + "/'"); });
}

void BM_CopyBundleWithCpAndSync(benchmark::State &state)
{
    timed(state, "cp+sync",
          [](Fixture &f) { runOrExit("cp '" + f.pristine.string() + "' '" + f.output.string() + "/' && sync"); });
}

BENCHMARK(BM_TovrinPack)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyTreeWithCp)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyTreeWithCpAndSync)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TovrinReplace)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyBundleWithCp)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyBundleWithCpAndSync)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

using tvbench::median;

} // namespace

int main(int argc, char **argv)
{
    tvbench::runBenchmarks(argc, argv);
    tvbench::printTimedRuns(11);
    const auto ratio = [](const char *what, const char *key, const char *peer, const char *target) {
        const double t = median(tvbench::timedSeconds()[key]), p = median(tvbench::timedSeconds()[peer]);
        if (t > 0 && p > 0)
            std::printf("%s / %s (medians): %.0f ms / %.0f ms = %.2f%s\n", what, peer, t * 1e3, p * 1e3, t / p, target);
    };
    ratio("tovrin pack", "pack", "cp -r", " (target at most 1.1)");
    ratio("tovrin pack", "pack", "cp -r+sync", "");
    ratio("tovrin replace", "replace", "cp", " (target at most 1.2)");
    ratio("tovrin replace", "replace", "cp+sync", "");
    return 0;
}
