// Extracting a bundle of about 1 GB in 10,000 entries spread over nested
// folders, through the same core path the extract window uses and as the
// whole `tovrin extract` process, next to copying the same bytes with cp.
//
// Baseline: the entries also exist as one file each in a source tree of the
// same shape, and `cp -r` copies that tree (coreutils copies each file in
// the kernel with copy_file_range, so it never moves the bytes through a
// user buffer; the extraction does the same, on two copy threads beside the
// thread that makes the files).
// For scale, `cat` of the whole bundle into one file is timed too: the same
// bytes through a user buffer, with no tree. The core path runs twice: with
// the kernel copying each entry (copy_file_range, as cp does) and with every
// byte through the 65535-byte buffer; and once more with every entry's size
// taken as 0, which makes the same folders and files and copies nothing:
// what creating the tree itself costs; and once on one thread (no copy
// threads beside the one making the files), to show what the overlap buys.
//
// Everything lives in a private directory under /tmp that is removed at the
// end. The inputs are written once and stay in the page cache; before each
// timed run the previous output is deleted and `sync` runs, untimed, so that
// no run pays for the write-back of the one before it. Each command runs
// once untimed, then five timed times; the medians give the ratio.
#include "BenchMain.h"
#include "BigTree.h"
#include "Bundle.h"
#include "BundleBuilder.h"
#include "Extract.h"

#include "Spawn.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using tvbench::kTreeEntries;
using tvbench::runOrExit;

struct Fixture {
    tvtest::TempDir dir;
    fs::path bundle, sourceTree, output;
    std::vector<tv::BundleEntry> entries;
    std::int64_t bytes = 0;
};

// The big tree as one bundle, its names with the bundle's backslashes, and
// as a source tree of the same files for cp.
Fixture &fixture()
{
    static const std::unique_ptr<Fixture> made = [] {
        auto built = std::make_unique<Fixture>();
        Fixture &f = *built;
        f.bundle = f.dir.file("DATA000.LAB");
        f.sourceTree = f.dir.file("source");
        f.output = f.dir.file("out");

        const tvbench::BigTree tree = tvbench::bigTree();
        tvtest::BundleBuilder b;
        for (int i = 0; i < kTreeEntries; ++i) {
            std::string name = tvbench::bigTreePath(i);
            std::replace(name.begin(), name.end(), '/', '\\');
            b.add(name);
        }
        // Lay the data out after the name table: build once to learn where it starts.
        b.bytes();
        std::int64_t at = std::int64_t(b.dataPos());
        for (int i = 0; i < kTreeEntries; ++i) {
            const auto size = std::int32_t(tree.sizes[std::size_t(i)]);
            b.entry(std::size_t(i)).offset = std::int32_t(at);
            b.entry(std::size_t(i)).size = size;
            at += size;
        }
        const std::vector<std::uint8_t> head = b.bytes();

        std::ofstream bundle(f.bundle, std::ios::binary);
        bundle.write(reinterpret_cast<const char *>(head.data()), std::streamsize(head.size()));
        for (int i = 0; i < kTreeEntries; ++i)
            bundle.write(tree.data(i), std::streamsize(tree.sizes[std::size_t(i)]));
        bundle.close();
        if (!bundle)
            std::exit(1);
        f.bytes = tvbench::writeBigTree(tree, f.sourceTree / "DATA000");

        tv::BundleFile file;
        file.open(f.bundle.string());
        tv::ReadEntries(file, tv::ReadLABHeader(file), f.entries);
        runOrExit("sync");
        return built;
    }();
    return *made;
}

void freshOutput(const Fixture &f)
{
    fs::remove_all(f.output);
    fs::create_directory(f.output);
    runOrExit("sync");
}

template <class Work>
void timed(benchmark::State &state, const char *key, Work work)
{
    tvbench::timed(state, key, fixture(), freshOutput, work);
}

void BM_ExtractAllEntries(benchmark::State &state)
{
    timed(state, "extract", [](Fixture &f) {
        tv::BundleFile file;
        file.open(f.bundle.string());
        const auto summary = tv::ExtractAllEntries(file, f.entries, (f.output / "DATA000").string());
        if (summary.written != std::size_t(kTreeEntries))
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
        if (summary.written != std::size_t(kTreeEntries))
            std::exit(1);
    });
}

void BM_ExtractAllEntriesOneThread(benchmark::State &state)
{
    timed(state, "one", [](Fixture &f) {
        tv::BundleFile file;
        file.open(f.bundle.string());
        tv::ExtractOptions options;
        options.copyThreads = 0;
        const auto summary = tv::ExtractAllEntries(file, f.entries, (f.output / "DATA000").string(), {}, options);
        if (summary.written != std::size_t(kTreeEntries))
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
        if (summary.written != std::size_t(kTreeEntries))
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
    timed(state, "cp", [](Fixture &f) {
        runOrExit("cp -r '" + (f.sourceTree / "DATA000").string() + "' '" + f.output.string() + "/'");
    });
}

void BM_CatWholeBundle(benchmark::State &state)
{
    timed(state, "cat",
          [](Fixture &f) { runOrExit("cat '" + f.bundle.string() + "' > '" + (f.output / "all.bin").string() + "'"); });
}

BENCHMARK(BM_ExtractAllEntries)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractAllEntriesOneThread)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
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
    auto &seconds = tvbench::timedSeconds();
    const double cp = median(seconds["cp"]), cat = median(seconds["cat"]);
    tvbench::printTimedRuns(8);
    struct Row {
        const char *key, *what, *target;
    };
    const Row rows[] = {
        {"tovrin", "tovrin extract (whole process)", " (target at most 0.8)"},
        {"extract", "core extraction, kernel copy", " (target at most 1.3)"},
        {"one", "core extraction, kernel copy, one thread", ""},
        {"buffer", "core extraction, 65535-byte buffer", ""},
        {"create", "creating the folders and empty files alone", ""},
    };
    for (const Row &r : rows) {
        const double t = median(seconds[r.key]);
        if (t > 0 && cp > 0)
            std::printf("%s / cp -r (medians): %.0f ms / %.0f ms = %.2f%s\n", r.what, t * 1e3, cp * 1e3, t / cp,
                        r.target);
    }
    const double extract = median(seconds["extract"]);
    if (extract > 0 && cat > 0)
        std::printf("core extraction / cat of the bundle (medians): %.0f ms / %.0f ms = %.2f\n", extract * 1e3,
                    cat * 1e3, extract / cat);
    return 0;
}
