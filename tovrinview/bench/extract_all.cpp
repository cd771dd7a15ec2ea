// Extracting a bundle of about 1 GB in 10,000 entries spread over nested
// folders, through the same core path the extract window uses and as the
// whole `tovrin extract` process, next to copying the same bytes with cp.
//
// Baseline: the entries also exist as one file each in a source tree of the
// same shape, and `cp -r` copies that tree (coreutils copies each file in
// the kernel with copy_file_range, so it never moves the bytes through a
// user buffer; the extraction reads and writes through one 65535-byte buffer).
// For scale, `cat` of the whole bundle into one file is timed too: the same
// bytes through a user buffer, with no tree. The core path runs twice: with
// the kernel copying each entry (copy_file_range, as cp does) and with every
// byte through the 65535-byte buffer; and once more with every entry's size
// taken as 0, which makes the same folders and files and copies nothing:
// what creating the tree itself costs.
//
// Everything lives in a private directory under /tmp that is removed at the
// end. The inputs are written once and stay in the page cache; before each
// timed run the previous output is deleted and `sync` runs, untimed, so that
// no run pays for the write-back of the one before it. Each command runs
// once untimed, then five timed times; the medians give the ratio.
#include "BenchMain.h"
#include "Bundle.h"
#include "BundleBuilder.h"
#include "Extract.h"

#include "Spawn.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kEntries = 10000;
constexpr std::int64_t kTotalBytes = 1'000'000'000;

struct Fixture {
    tvtest::TempDir dir;
    fs::path bundle, sourceTree, output;
    std::vector<tv::BundleEntry> entries;
    std::int64_t bytes = 0;
};

std::string relativeOf(const std::string &name)
{
    std::string p = name;
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

void run(const std::string &command)
{
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

// Names like "area3\sub07\deep1\file04567.bin", grouped by folder as real
// bundles are; sizes from 0 to twice the mean, summing to about 1 GB.
Fixture &fixture()
{
    static const std::unique_ptr<Fixture> made = [] {
        auto built = std::make_unique<Fixture>();
        Fixture &f = *built;
        f.bundle = f.dir.file("DATA000.LAB");
        f.sourceTree = f.dir.file("source");
        f.output = f.dir.file("out");

        std::mt19937 rng(7);
        const std::int64_t mean = kTotalBytes / kEntries;
        std::uniform_int_distribution<std::int64_t> size(0, 2 * mean);
        tvtest::BundleBuilder b;
        std::vector<std::int32_t> sizes;
        for (int i = 0; i < kEntries; ++i) {
            char name[96];
            std::snprintf(name, sizeof name, "area%d\\sub%02d\\deep%d\\file%05d.bin", i / 2500, (i / 100) % 25,
                          (i / 20) % 5, i);
            b.add(name);
            sizes.push_back(std::int32_t(size(rng)));
        }
        // Lay the data out after the name table: build once to learn where it starts.
        b.bytes();
        std::int64_t at = std::int64_t(b.dataPos());
        for (int i = 0; i < kEntries; ++i) {
            b.entry(std::size_t(i)).offset = std::int32_t(at);
            b.entry(std::size_t(i)).size = sizes[std::size_t(i)];
            at += sizes[std::size_t(i)];
        }
        const std::vector<std::uint8_t> head = b.bytes();

        std::vector<std::uint8_t> noise(1 << 20);
        for (auto &c : noise)
            c = std::uint8_t(rng());
        std::ofstream bundle(f.bundle, std::ios::binary);
        bundle.write(reinterpret_cast<const char *>(head.data()), std::streamsize(head.size()));
        for (int i = 0; i < kEntries; ++i) {
            const auto n = std::size_t(sizes[std::size_t(i)]);
            const std::size_t from = std::size_t(i * 4099) % (noise.size() - n);
            const char *data = reinterpret_cast<const char *>(noise.data() + from);
            bundle.write(data, std::streamsize(n));

            const fs::path file = f.sourceTree / "DATA000" / relativeOf(b.entry(std::size_t(i)).name);
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary).write(data, std::streamsize(n));
            f.bytes += std::int64_t(n);
        }
        bundle.close();
        if (!bundle)
            std::exit(1);

        tv::BundleFile file;
        file.open(f.bundle.string());
        tv::ReadEntries(file, tv::ReadLABHeader(file), f.entries);
        run("sync");
        return built;
    }();
    return *made;
}

void freshOutput(const Fixture &f)
{
    fs::remove_all(f.output);
    fs::create_directory(f.output);
    run("sync");
}

std::map<std::string, std::vector<double>> g_seconds;

template <class Work>
void timed(benchmark::State &state, const char *key, Work work)
{
    Fixture &f = fixture();
    // One untimed round first: the first run after the inputs were written
    // pays for settling the file system's fresh metadata.
    freshOutput(f);
    work(f);
    for (auto _ : state) {
        freshOutput(f);
        const auto start = std::chrono::steady_clock::now();
        work(f);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        g_seconds[key].push_back(took.count());
    }
    state.SetBytesProcessed(state.iterations() * f.bytes);
    freshOutput(f);
}

void BM_ExtractAllEntries(benchmark::State &state)
{
    timed(state, "extract", [](Fixture &f) {
        tv::BundleFile file;
        file.open(f.bundle.string());
        const auto summary = tv::ExtractAllEntries(file, f.entries, (f.output / "DATA000").string());
        if (summary.written != std::size_t(kEntries))
            std::exit(1);
    });
}

void BM_ExtractAllEntriesBuffer(benchmark::State &state)
{
    timed(state, "buffer", [](Fixture &f) {
        tv::BundleFile file;
        file.open(f.bundle.string());
        tv::ExtractOptions options;
        options.kernelCopy = false;
        const auto summary = tv::ExtractAllEntries(file, f.entries, (f.output / "DATA000").string(), {}, options);
        if (summary.written != std::size_t(kEntries))
            std::exit(1);
    });
}

void BM_CreateTreeOnly(benchmark::State &state)
{
    static const std::vector<tv::BundleEntry> empty = [] {
        std::vector<tv::BundleEntry> entries = fixture().entries;
        for (auto &e : entries)
            e.record.Size = 0;
        return entries;
    }();
    timed(state, "create", [](Fixture &f) {
        tv::BundleFile file;
        file.open(f.bundle.string());
        const auto summary = tv::ExtractAllEntries(file, empty, (f.output / "DATA000").string());
        if (summary.written != std::size_t(kEntries))
            std::exit(1);
    });
}

void BM_TovrinExtract(benchmark::State &state)
{
    timed(state, "tovrin", [](Fixture &f) {
        if (tvbench::spawnQuietly(
                {TOVRIN_EXE, "extract", "-q", f.bundle.string(), "-o", (f.output / "DATA000").string()}) != 0)
            std::exit(1);
    });
}

void BM_CopyTreeWithCp(benchmark::State &state)
{
    timed(state, "cp",
          [](Fixture &f) { run("cp -r '" + (f.sourceTree / "DATA000").string() + "' '" + f.output.string() + "/'"); });
}

void BM_CatWholeBundle(benchmark::State &state)
{
    timed(state, "cat",
          [](Fixture &f) { run("cat '" + f.bundle.string() + "' > '" + (f.output / "all.bin").string() + "'"); });
}

BENCHMARK(BM_ExtractAllEntries)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractAllEntriesBuffer)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateTreeOnly)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TovrinExtract)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyTreeWithCp)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatWholeBundle)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

using tvbench::median;

} // namespace

int main(int argc, char **argv)
{
    tvbench::runBenchmarks(argc, argv);
    const double cp = median(g_seconds["cp"]), cat = median(g_seconds["cat"]);
    for (const auto &[key, runs] : g_seconds) {
        std::printf("%-8s", key.c_str());
        for (double s : runs)
            std::printf(" %6.0f", s * 1e3);
        std::printf(" ms\n");
    }
    struct Row {
        const char *key, *what, *target;
    };
    const Row rows[] = {
        {"tovrin", "tovrin extract (whole process)", " (target at most 1.0)"},
        {"extract", "core extraction, kernel copy", " (target at most 1.3)"},
        {"buffer", "core extraction, 65535-byte buffer", ""},
        {"create", "creating the folders and empty files alone", ""},
    };
    for (const Row &r : rows) {
        const double t = median(g_seconds[r.key]);
        if (t > 0 && cp > 0)
            std::printf("%s / cp -r (medians): %.0f ms / %.0f ms = %.2f%s\n", r.what, t * 1e3, cp * 1e3, t / cp,
                        r.target);
    }
    const double extract = median(g_seconds["extract"]);
    if (extract > 0 && cat > 0)
        std::printf("core extraction / cat of the bundle (medians): %.0f ms / %.0f ms = %.2f\n", extract * 1e3,
                    cat * 1e3, extract / cat);
    return 0;
}
