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
#include "BundleBuilder.h"
#include "Spawn.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kEntries = 10000;
constexpr std::int64_t kTotalBytes = 1'000'000'000;

struct Fixture {
    tvtest::TempDir dir;
    fs::path tree, bundle, pristine, output, replacement;
    std::int64_t bytes = 0;
};

void run(const std::string &command)
{
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

void tovrin(const std::vector<std::string> &args)
{
    std::vector<std::string> argv{TOVRIN_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    if (tvbench::spawnQuietly(argv) != 0) {
        std::fprintf(stderr, "tovrin %s failed\n", args.front().c_str());
        std::exit(1);
    }
}

// Files like "area3/sub07/deep1/file04567.bin", sizes from 0 to twice the
// mean, about 1 GB together; the bundle is their pack.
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

        std::mt19937 rng(7);
        const std::int64_t mean = kTotalBytes / kEntries;
        std::uniform_int_distribution<std::int64_t> size(0, 2 * mean);
        std::vector<std::uint8_t> noise(1 << 20);
        for (auto &c : noise)
            c = std::uint8_t(rng());
        for (int i = 0; i < kEntries; ++i) {
            char name[96];
            std::snprintf(name, sizeof name, "area%d/sub%02d/deep%d/file%05d.bin", i / 2500, (i / 100) % 25,
                          (i / 20) % 5, i);
            const auto n = std::size_t(size(rng));
            const std::size_t from = std::size_t(i * 4099) % (noise.size() - n);
            const fs::path file = f.tree / name;
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char *>(noise.data() + from), std::streamsize(n));
            f.bytes += std::int64_t(n);
        }
        tvtest::writeFile(f.replacement, std::vector<std::uint8_t>(60000, 7));
        tovrin({"pack", "-q", f.tree.string(), f.pristine.string()});
        run("sync");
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
    run("sync");
}

std::map<std::string, std::vector<double>> g_seconds;

template <class Work>
void timed(benchmark::State &state, const char *key, Work work)
{
    Fixture &f = fixture();
    fresh(f);
    work(f);
    for (auto _ : state) {
        fresh(f);
        const auto start = std::chrono::steady_clock::now();
        work(f);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        g_seconds[key].push_back(took.count());
    }
    state.SetBytesProcessed(state.iterations() * f.bytes);
    fresh(f);
}

void BM_TovrinPack(benchmark::State &state)
{
    timed(state, "pack", [](Fixture &f) { tovrin({"pack", "-q", f.tree.string(), (f.output / "a.lab").string()}); });
}

void BM_CopyTreeWithCp(benchmark::State &state)
{
    timed(state, "cp -r", [](Fixture &f) { run("cp -r '" + f.tree.string() + "' '" + f.output.string() + "/'"); });
}

void BM_CopyTreeWithCpAndSync(benchmark::State &state)
{
    timed(state, "cp -r+sync",
          [](Fixture &f) { run("cp -r '" + f.tree.string() + "' '" + f.output.string() + "/' && sync"); });
}

void BM_TovrinReplace(benchmark::State &state)
{
    timed(state, "replace", [](Fixture &f) {
        tovrin({"replace", "-q", f.bundle.string(), "area2/sub03/deep1/file05321.bin", f.replacement.string()});
    });
}

void BM_CopyBundleWithCp(benchmark::State &state)
{
    timed(state, "cp", [](Fixture &f) { run("cp '" + f.pristine.string() + "' '" + f.output.string() + "/'"); });
}

void BM_CopyBundleWithCpAndSync(benchmark::State &state)
{
    timed(state, "cp+sync",
          [](Fixture &f) { run("cp '" + f.pristine.string() + "' '" + f.output.string() + "/' && sync"); });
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
    for (const auto &[key, runs] : g_seconds) {
        std::printf("%-11s", key.c_str());
        for (double s : runs)
            std::printf(" %6.0f", s * 1e3);
        std::printf(" ms\n");
    }
    const auto ratio = [](const char *what, const char *key, const char *peer, const char *target) {
        const double t = median(g_seconds[key]), p = median(g_seconds[peer]);
        if (t > 0 && p > 0)
            std::printf("%s / %s (medians): %.0f ms / %.0f ms = %.2f%s\n", what, peer, t * 1e3, p * 1e3, t / p, target);
    };
    ratio("tovrin pack", "pack", "cp -r", " (target at most 1.1)");
    ratio("tovrin pack", "pack", "cp -r+sync", "");
    ratio("tovrin replace", "replace", "cp", " (target at most 1.2)");
    ratio("tovrin replace", "replace", "cp+sync", "");
    return 0;
}
