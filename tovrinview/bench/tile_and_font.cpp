// A 640 x 480 tile screen and LAF font sheets, from the entry's (unpacked)
// bytes to a BMP file on disk through the core path the viewer uses: decode,
// WriteBMP32ToStream, write the file. Each must stay far below the tenth of a
// second or so that a person notices.
//
// Peers, measured in the same run on a BMP file of the same picture:
// Pillow (Debian's python3-pil under /usr/bin/python3) opening, loading and
// saving it as BMP, timed inside Python so the interpreter's start is not
// counted; and ImageMagick's `convert in.bmp out.bmp` as a whole process.
// Medians of the timed runs give the ratios.
#include "BMPTools.h"
#include "BenchMain.h"
#include "BundleBuilder.h"
#include "FontDecoder.h"
#include "LafBuilder.h"
#include "TileBuilder.h"
#include "TileDecoder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

tvtest::TempDir &scratch()
{
    static tvtest::TempDir dir;
    return dir;
}

// A font of 32 x 40 cells whose glyphs fill 30 x 38 pixels with noise: a
// sheet of 512 x 672, about the largest a game font gives.
laftest::Font largeFont()
{
    std::mt19937 rng(3);
    laftest::Font f;
    f.cellWidth = 32;
    f.cellHeight = 40;
    for (auto &g : f.glyphs) {
        g.width = 30;
        g.height = 38;
        g.bitmap.resize(30 * 38);
        for (auto &b : g.bitmap)
            b = rng() % 3 == 0 ? 0 : std::uint8_t(rng());
    }
    return f;
}

struct Case {
    std::string name;
    Bytes entry; // what the decoder gets
    std::function<tv::DecodedImage(const Bytes &)> decode;
};

const std::vector<Case> &cases()
{
    static const std::vector<Case> all = {
        {"tile screen 640 x 480", tiletest::tilesForScreen(tiletest::demoScreenPixels()).bytes(),
         [](const Bytes &b) { return tv::AssembleTiles(b); }},
        {"font sheet 160 x 224", laftest::demoFont().bytes(), [](const Bytes &b) { return tv::decodeLafFont(b); }},
        {"font sheet 512 x 672", largeFont().bytes(), [](const Bytes &b) { return tv::decodeLafFont(b); }},
    };
    return all;
}

std::map<std::string, std::vector<double>> g_ours;

void writeFile(const std::string &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        std::exit(1);
}

Bytes toBmp(const Case &c)
{
    const tv::DecodedImage img = c.decode(c.entry);
    tv::BmpStream bmp;
    tv::WriteBMP32ToStream(bmp, img.pixels, img.width, img.height);
    return bmp;
}

void BM_EntryToBmpFile(benchmark::State &state)
{
    const Case &c = cases()[std::size_t(state.range(0))];
    state.SetLabel(c.name);
    const std::string out = scratch().file("ours.bmp").string();
    writeFile(out, toBmp(c)); // untimed first round
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        writeFile(out, toBmp(c));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        g_ours[c.name].push_back(took.count());
    }
}
// The same without the disk: decode and BMP stream in memory.
void BM_EntryToBmpStream(benchmark::State &state)
{
    const Case &c = cases()[std::size_t(state.range(0))];
    state.SetLabel(c.name);
    for (auto _ : state) {
        const Bytes bmp = toBmp(c);
        benchmark::DoNotOptimize(bmp.data());
    }
}
BENCHMARK(BM_EntryToBmpStream)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_EntryToBmpFile)->DenseRange(0, 2)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

using tvbench::median;

// Median seconds of Pillow's open + load + save over `runs` rounds, or a
// negative value when Pillow is not there.
double pillowSeconds(const std::string &in, const std::string &out, int runs)
{
    const std::string script = scratch().write("pillow.py", tvtest::bytesOf(R"(import sys, time
from PIL import Image
src, dst, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
times = []
for i in range(runs + 1):
    t = time.perf_counter()
    im = Image.open(src)
    im.load()
    im.save(dst, "BMP")
    if i:
        times.append(time.perf_counter() - t)
times.sort()
print(times[len(times) // 2])
)"));
    const std::string command =
        "/usr/bin/python3 '" + script + "' '" + in + "' '" + out + "' " + std::to_string(runs) + " 2>/dev/null";
    FILE *p = ::popen(command.c_str(), "r");
    if (!p)
        return -1;
    double seconds = -1;
    if (std::fscanf(p, "%lf", &seconds) != 1)
        seconds = -1;
    return ::pclose(p) == 0 ? seconds : -1;
}

// Median seconds of the whole `convert` process over `runs` rounds, or a
// negative value when it fails.
double convertSeconds(const std::string &in, const std::string &out, int runs)
{
    const std::string command = "/usr/bin/convert '" + in + "' '" + out + "' 2>/dev/null";
    std::vector<double> times;
    for (int i = 0; i <= runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0)
            return -1;
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (i)
            times.push_back(took.count());
    }
    return median(times);
}

void ratio(const char *peer, double ours, double theirs)
{
    if (theirs <= 0)
        std::printf("  %-8s not available\n", peer);
    else
        std::printf("  %-8s %8.2f ms   ours / %s = %.2f\n", peer, theirs * 1e3, peer, ours / theirs);
}

} // namespace

int main(int argc, char **argv)
{
    tvbench::runBenchmarks(argc, argv);
    for (const Case &c : cases()) {
        if (!g_ours.count(c.name))
            continue;
        const double ours = median(g_ours[c.name]);
        const std::string in = scratch().write("peer-in.bmp", toBmp(c));
        const std::string out = scratch().file("peer-out.bmp").string();
        std::printf("%s, entry bytes to BMP file (medians):\n  ours     %8.2f ms\n", c.name.c_str(), ours * 1e3);
        ratio("Pillow", ours, pillowSeconds(in, out, 30));
        ratio("convert", ours, convertSeconds(in, out, 10));
    }
    return 0;
}
