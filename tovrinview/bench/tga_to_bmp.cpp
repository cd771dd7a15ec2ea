// Converting a 4096 x 4096 run-length 32-bit TGA to a BMP file, plain and
// gzip-packed: our core path from the entry's bytes in memory (unpacking
// included) to the BMP file on disk,
// next to ImageMagick's `convert in.tga out.bmp` (Debian's, /usr/bin) and
// Pillow's open + save (Debian's python3-pil under /usr/bin/python3) on the
// same file, in the same run: the plain file, and the packed one (which
// convert unpacks itself and Pillow reads through Python's gzip module).
// Then the whole `tovrin convert` process on a bundle holding the plain TGA,
// next to `cp` of the BMP it writes: the floor set by the disk.
//
// Beside the times, the page faults of one run of each of those two
// processes: on a virtual machine each fresh page costs far more than the
// bytes it holds.
//
// The picture is like a game texture: flat areas that become run packets
// between stretches of shaded, slightly noisy pixels that become raw
// packets. Each command runs once untimed, then five timed times, the output
// removed before each; the medians give the ratios.
#include "BMPTools.h"
#include "BenchMain.h"
#include "Bundle.h"
#include "BundleBuilder.h"
#include "Spawn.h"
#include "PictureEntry.h"
#include "TgaBuilder.h"
#include "TgaDecoder.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kSide = 4096;
constexpr const char *kConvert = "/usr/bin/convert";
constexpr const char *kPython = "/usr/bin/python3";

struct Fixture {
    tvtest::TempDir dir;
    fs::path plainFile, packedFile, output, bundle, reference;
    std::vector<std::uint8_t> plain, packed;
};

void run(const std::string &command)
{
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

std::vector<std::uint8_t> texture()
{
    std::mt19937 rng(11);
    std::vector<std::uint8_t> px;
    px.reserve(std::size_t(kSide) * kSide * 4);
    for (int y = 0; y < kSide; ++y) {
        int x = 0;
        while (x < kSide) {
            // A flat stretch, then a shaded one.
            const int flat = std::min(kSide - x, int(rng() % 180) + 4);
            const std::uint8_t c[4] = {std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng()), 255};
            for (int i = 0; i < flat; ++i, ++x)
                px.insert(px.end(), c, c + 4);
            const int shaded = std::min(kSide - x, int(rng() % 120) + 1);
            for (int i = 0; i < shaded; ++i, ++x)
                px.insert(px.end(), {std::uint8_t((x + y) / 32 + (rng() & 7)), std::uint8_t(y / 16 + (rng() & 3)),
                                     std::uint8_t(x / 16), std::uint8_t(192 + (x & 63))});
        }
    }
    return px;
}

Fixture &fixture()
{
    static const std::unique_ptr<Fixture> made = [] {
        auto f = std::make_unique<Fixture>();
        tgatest::Tga t;
        t.type = 10;
        t.width = kSide;
        t.height = kSide;
        t.depth = 32;
        t.descriptor = 0x28; // 8 alpha bits, top row first in the standard's terms
        t.data = tgatest::encodeRunLength(texture(), 4, kSide);
        f->plain = tgatest::build(t);
        f->packed = tgatest::gzip(f->plain, 6);
        f->plainFile = f->dir.file("texture.tga");
        f->packedFile = f->dir.file("texture.tga.gz");
        f->output = f->dir.file("out.bmp");
        tvtest::writeFile(f->plainFile, f->plain);
        tvtest::writeFile(f->packedFile, f->packed);
        f->bundle = f->dir.file("DATA000.LAB");
        f->reference = f->dir.file("reference.bmp");
        tvtest::BundleBuilder b;
        b.add("textures\\texture.tga", f->plain);
        tvtest::writeFile(f->bundle, b.bytes());
        // The BMP that cp copies: what tovrin writes.
        tv::BmpStream bmp;
        const tv::DecodedImage picture = tv::decodePictureEntry(tv::PictureKind::Tga, f->plain, "texture.tga");
        tv::WriteBMP32ToStream(bmp, picture.pixels, picture.width, picture.height);
        tvtest::writeFile(f->reference, bmp);
        std::printf("TGA %d x %d: %.1f MB plain, %.1f MB packed; BMP %.1f MB\n", kSide, kSide, f->plain.size() / 1e6,
                    f->packed.size() / 1e6, (54 + 4.0 * kSide * kSide) / 1e6);
        return f;
    }();
    return *made;
}

std::map<std::string, std::vector<double>> g_seconds;
// Page faults of the timed runs of a child process, by key.
std::map<std::string, std::vector<long>> g_faults;

long childFaults()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

template <class Work>
void timed(benchmark::State &state, const char *key, Work work)
{
    Fixture &f = fixture();
    fs::remove(f.output);
    work(f);
    for (auto _ : state) {
        fs::remove(f.output);
        const long faults = childFaults();
        const auto start = std::chrono::steady_clock::now();
        work(f);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        g_seconds[key].push_back(took.count());
        g_faults[key].push_back(childFaults() - faults);
    }
    // The peers write longer headers of their own; every file holds the pixels.
    if (fs::file_size(f.output) < 54 + std::uintmax_t(4) * kSide * kSide) {
        std::fprintf(stderr, "%s wrote a BMP too short for the picture\n", key);
        std::exit(1);
    }
    fs::remove(f.output);
}

// As `tovrin convert` does it: the TGA decoded straight into the BMP file,
// a band of rows at a time; a plain file read from the disk a piece at a
// time as it is decoded, a packed one unpacked in memory first.
void ours(Fixture &f, const std::vector<std::uint8_t> &entry, const fs::path &file)
{
    tv::SavedFile out(f.output.string());
    const tv::BmpWriteFn write = [&out](std::uint64_t offset, const std::uint8_t *data, std::size_t n) {
        out.writeAt(offset, data, n);
    };
    if (tv::needsUnpacking(tv::PictureKind::Tga, entry)) {
        const std::vector<std::uint8_t> unpacked = tv::unpackPictureEntry(tv::PictureKind::Tga, entry, "texture.tga");
        tv::writeTgaAsBmp(std::span<const std::uint8_t>(unpacked), write);
    } else {
        tv::BundleFile in;
        in.open(file.string());
        tv::writeTgaAsBmp(
            std::uint64_t(in.size()),
            [&in](std::uint64_t offset, std::uint8_t *into, std::size_t n) {
                in.readAllAt(std::int64_t(offset), into, n);
            },
            write);
    }
    out.commit();
}

void BM_OursPlain(benchmark::State &state)
{
    timed(state, "ours, plain", [](Fixture &f) { ours(f, f.plain, f.plainFile); });
}

void BM_OursPacked(benchmark::State &state)
{
    timed(state, "ours, gzip-packed", [](Fixture &f) { ours(f, f.packed, f.packedFile); });
}

std::string quoted(const fs::path &p)
{
    std::string s = "'";
    s += p.string();
    s += '\'';
    return s;
}

// A peer that is not installed is skipped, said so once.
bool peerInstalled(const char *name, const std::string &check)
{
    static std::map<std::string, bool> known;
    const auto found = known.find(name);
    if (found != known.end())
        return found->second;
    const bool there = std::system((check + " >/dev/null 2>&1").c_str()) == 0;
    if (!there)
        std::printf("%s is not installed: its rows are skipped (scripts/install-deps installs it)\n", name);
    return known[name] = there;
}

bool haveConvert() { return peerInstalled("ImageMagick convert", std::string(kConvert) + " -version"); }

bool havePillow() { return peerInstalled("Pillow", std::string(kPython) + " -c 'import PIL'"); }

void convert(const Fixture &f, const fs::path &in)
{
    run(std::string(kConvert) + " " + quoted(in) + " " + quoted(f.output));
}

void pillow(const Fixture &f, const fs::path &in, bool packed)
{
    const char *open = packed ? "Image.open(gzip.open(sys.argv[1]))" : "Image.open(sys.argv[1])";
    run(std::string(kPython) + " -c 'import gzip, sys; from PIL import Image; " + open + ".save(sys.argv[2])' " +
        quoted(in) + " " + quoted(f.output));
}

void BM_ConvertPlain(benchmark::State &state)
{
    if (!haveConvert()) {
        state.SkipWithError("not installed");
        return;
    }
    timed(state, "convert, plain", [](Fixture &f) { convert(f, f.plainFile); });
}

void BM_ConvertPacked(benchmark::State &state)
{
    if (!haveConvert()) {
        state.SkipWithError("not installed");
        return;
    }
    timed(state, "convert, gzip-packed", [](Fixture &f) { convert(f, f.packedFile); });
}

void BM_PillowPlain(benchmark::State &state)
{
    if (!havePillow()) {
        state.SkipWithError("not installed");
        return;
    }
    timed(state, "Pillow, plain", [](Fixture &f) { pillow(f, f.plainFile, false); });
}

void BM_PillowPacked(benchmark::State &state)
{
    if (!havePillow()) {
        state.SkipWithError("not installed");
        return;
    }
    timed(state, "Pillow, gzip-packed", [](Fixture &f) { pillow(f, f.packedFile, true); });
}

void BM_TovrinConvert(benchmark::State &state)
{
    timed(state, "tovrin convert", [](Fixture &f) {
        if (tvbench::spawnQuietly(
                {TOVRIN_EXE, "convert", f.bundle.string(), "textures\\texture.tga", f.output.string()}) != 0)
            std::exit(1);
    });
}

void BM_CpBmp(benchmark::State &state)
{
    timed(state, "cp", [](Fixture &f) { run("cp " + quoted(f.reference) + " " + quoted(f.output)); });
}

BENCHMARK(BM_OursPlain)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertPlain)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PillowPlain)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursPacked)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertPacked)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PillowPacked)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TovrinConvert)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpBmp)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

using tvbench::median;

long medianOf(std::vector<long> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    tvbench::runBenchmarks(argc, argv);
    for (const char *kind : {"plain", "gzip-packed"}) {
        const std::string k = kind;
        const double t = median(g_seconds["ours, " + k]);
        const double im = median(g_seconds["convert, " + k]), pil = median(g_seconds["Pillow, " + k]);
        if (t > 0 && im > 0)
            std::printf("%s: ours / convert (medians): %.0f ms / %.0f ms = %.2f (target at most 0.2)\n", kind, t * 1e3,
                        im * 1e3, t / im);
        if (t > 0 && pil > 0)
            std::printf("%s: ours / Pillow (medians): %.0f ms / %.0f ms = %.2f (target at most 0.5)\n", kind, t * 1e3,
                        pil * 1e3, t / pil);
    }
    const std::vector<double> &tovrin = g_seconds["tovrin convert"], &cp = g_seconds["cp"];
    const double t = median(tovrin), c = median(cp);
    if (t > 0 && c > 0) {
        const auto [tMin, tMax] = std::minmax_element(tovrin.begin(), tovrin.end());
        const auto [cMin, cMax] = std::minmax_element(cp.begin(), cp.end());
        std::printf("tovrin convert / cp of its BMP (medians): %.0f ms (%.0f-%.0f) / %.0f ms (%.0f-%.0f) = %.2f "
                    "(target at most 1.5)\n",
                    t * 1e3, *tMin * 1e3, *tMax * 1e3, c * 1e3, *cMin * 1e3, *cMax * 1e3, t / c);
        // Neither flushes its file to the disk: tovrin renames its finished
        // file into place, cp writes in place (through copy_file_range).
        std::printf("page faults a run (median): tovrin convert %ld, cp %ld\n", medianOf(g_faults["tovrin convert"]),
                    medianOf(g_faults["cp"]));
    }
    return 0;
}
