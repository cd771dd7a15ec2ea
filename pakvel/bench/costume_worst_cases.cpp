// What the costumes that cost the most take to load, as the browser loads
// them on PgDn, in 32-bit colour (the most memory per pixel):
//   - slot_bomb.lec: 3,840 slots naming one 500 x 510 picture;
//   - as many distinct 256 x 256 pictures as the costume limit allows (254),
//     named in turn by all 3,840 slots, painted in runs of one pixel (their
//     run data overlap, which is how so many large pictures fit in the 64 KB
//     that offsets reach);
//   - as many distinct 1 x 65535 pictures as the limit allows (85): the most
//     rows, each with its row pointer;
//   - 3,839 distinct 16 x 16 pictures whose run data is one shared 16 MB
//     stream of runs that paint nothing (and one 1 x 1 picture to show).
// Each reports its distinct bitmaps and what they take (pixels and row
// pointers as Allegro allocates them). For scale, Pillow (Debian's
// python3-pil) opens a PCX file of the same pixels, in runs like the
// costume's, and converts it to RGB; its times are taken inside Python so
// that its start-up does not count. The ratios close the run.
//
// Peak memory of one case: run it alone under /usr/bin/time -v with
// --benchmark_filter.
#define ALLEGRO_NO_MAGIC_MAIN
#include "bench_main.h"
#include "costume_builder.h"
#include "decoder_state.h"
#include "pakvel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace costume_fixture;

// One ripper for the whole run, as the program has; it outlives Allegro,
// so it is never destroyed.
ripper_state &ripper = *new ripper_state;

std::map<std::string, std::vector<double>> g_seconds;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Distinct bitmaps of the decoded costume and the bytes Allegro holds for them.
void count_bitmaps(benchmark::State &state)
{
    std::set<BITMAP *> seen;
    double bytes = 0;
    for (auto &table : ripper.images)
        for (auto &img : table)
            if (img.bitmap && seen.insert(img.bitmap).second)
                bytes += double(img.bitmap->h) * (double(img.bitmap->w) * ((bitmap_color_depth(img.bitmap) + 7) / 8) +
                                                  sizeof(unsigned char *)) +
                         sizeof(BITMAP);
    state.counters["bitmaps"] = double(seen.size());
    state.counters["bitmap_MB"] = bytes / (1024.0 * 1024.0);
}

// Loads costume 0 of the installed file once per iteration, as PgDn does.
void load_costume(benchmark::State &state, const std::string &key)
{
    set_color_depth(32);
    // One untimed load first, as Pillow gets one.
    browser_state first;
    if (!step_worked(state, load_current_costume(ripper, first)))
        return;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        browser_state s;
        if (!step_worked(state, load_current_costume(ripper, s)))
            break;
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        g_seconds[key].push_back(took.count());
    }
    count_bitmaps(state);
    destroy_costume_bitmaps(ripper);
}

void install_costume(const std::vector<std::uint8_t> &block)
{
    install_file_buffer(ripper, block);
    ripper.costume_list[0] = costume_entry{0, no_block};
    ripper.costume_count = 1;
}

void uninstall()
{
    destroy_costume_bitmaps(ripper);
    free_file_buffer(ripper);
    ripper.costume_count = 0;
}

void BM_SlotBomb(benchmark::State &state)
{
    if (!step_worked(state, load_lec_file(ripper, PAKVEL_TEST_DATA "/slot_bomb.lec")))
        return;
    load_costume(state, "slot_bomb");
    uninstall();
}
BENCHMARK(BM_SlotBomb)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// A costume whose 3,840 slots name in turn `count` pictures of width x height
// with overlapping run data ending in `tail`; with `lead`, a 1 x 1 picture of
// its own comes first, so that the costume has one good picture to show. The
// image lists come first, so the tail may run far past the 64 KB that
// offsets reach.
std::vector<std::uint8_t> overlapping_costume(std::uint16_t width, std::uint16_t height, int count,
                                              const std::vector<std::uint8_t> &tail, bool lead = false)
{
    costume_builder cb(false, false);
    cb.reserve_tables(std::vector<int>(15, 256));
    std::vector<std::size_t> pictures;
    if (lead)
        pictures.push_back(cb.add_image(1, 1, 0, 0, {0x11}));
    const std::vector<costume_builder::picture_size> sizes(std::size_t(count), {width, height});
    for (std::size_t at : cb.add_overlapping_images(sizes, tail))
        pictures.push_back(at);
    const auto lists = every_slot_naming(pictures);
    for (int t = 0; t < 15; ++t)
        for (int slot = 0; slot < 256; ++slot)
            cb.set_slot(t, slot, lists[std::size_t(t)][std::size_t(slot)]);
    return cb.finish();
}

// How many pictures of width x height fit within the limit at 32 bits.
int pictures_within_limit(std::uint16_t width, std::uint16_t height)
{
    const std::uint64_t each = std::uint64_t(height) * (std::uint64_t(width) * 4 + sizeof(unsigned char *));
    return int(std::min<std::uint64_t>(max_costume_bitmap_bytes / each, 3840));
}

void BM_DistinctSquaresAtLimit(benchmark::State &state)
{
    // Runs of one pixel each, colours in turn: the most work per pixel.
    std::vector<std::uint8_t> tail;
    for (int k = 0; k < 256 * 256; ++k)
        tail.push_back(std::uint8_t(((k % 15) + 1) << 4 | 1));
    install_costume(overlapping_costume(256, 256, pictures_within_limit(256, 256), tail));
    load_costume(state, "squares");
    uninstall();
}
BENCHMARK(BM_DistinctSquaresAtLimit)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DistinctColumnsAtLimit(benchmark::State &state)
{
    install_costume(overlapping_costume(1, 65535, pictures_within_limit(1, 65535), one_colour(5, 65535, false)));
    load_costume(state, "columns");
    uninstall();
}
BENCHMARK(BM_DistinctColumnsAtLimit)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SharedStreamOfEmptyRuns(benchmark::State &state)
{
    // A header of 16 x 16 at 0, 0 reads as six runs that paint nothing, so
    // every picture reads on through the headers after it into the stream.
    std::vector<std::uint8_t> tail(16u << 20, 0x00);
    const auto paint = one_colour(5, 256, false);
    tail.insert(tail.end(), paint.begin(), paint.end());
    install_costume(overlapping_costume(16, 16, 3839, tail, true));
    load_costume(state, "empty_runs");
    uninstall();
}
BENCHMARK(BM_SharedStreamOfEmptyRuns)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// Pillow opening a PCX file of width x height and converting it to RGB;
// `reps` times, one time per line. Its pixels are bands of one colour 255
// rows high (long runs), or with `single` colours that change at every
// pixel (runs of one).
std::vector<double> pillow_times(int width, int height, bool single, int reps)
{
    const std::string script = "import io, sys, time\n"
                               "from PIL import Image\n"
                               "w, h, single, reps = map(int, sys.argv[1:5])\n"
                               "if single:\n"
                               "    pattern = bytes((k % 15) + 1 for k in range(15))\n"
                               "    im = Image.frombytes('P', (w, h), (pattern * (w * h // 15 + 1))[:w * h])\n"
                               "else:\n"
                               "    im = Image.new('P', (w, h))\n"
                               "    for top in range(0, h, 255):\n"
                               "        im.paste((top // 255) % 16, (0, top, w, min(h, top + 255)))\n"
                               "im.putpalette([(i * 7 + c * 50) % 256 for i in range(256) for c in range(3)])\n"
                               "buf = io.BytesIO()\n"
                               "im.save(buf, 'PCX')\n"
                               "data = buf.getvalue()\n"
                               "Image.open(io.BytesIO(data)).convert('RGB')\n"   // loads the plugins, untimed
                               "for _ in range(reps):\n"
                               "    t = time.perf_counter()\n"
                               "    Image.open(io.BytesIO(data)).convert('RGB')\n"
                               "    print(time.perf_counter() - t)\n";
    return python_peer_times(script, std::to_string(width) + " " + std::to_string(height) + " " +
                                         (single ? "1 " : "0 ") + std::to_string(reps));
}

void BM_PillowPcx(benchmark::State &state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    const bool single = state.range(2) != 0;
    const std::string key = "pillow_" + std::to_string(width) + "x" + std::to_string(height);
    const std::vector<double> times = pillow_times(width, height, single, int(state.max_iterations));
    if (times.size() != std::size_t(state.max_iterations)) {
        state.SkipWithError("/usr/bin/python3 with PIL (python3-pil) did not run");
        return;
    }
    std::size_t i = 0;
    for (auto _ : state) {
        state.SetIterationTime(times[i]);
        g_seconds[key].push_back(times[i]);
        ++i;
    }
}
// The slot bomb's one picture in long runs, and the squares' pixels
// (254 x 256 x 256) in runs of one.
BENCHMARK(BM_PillowPcx)
    ->Args({500, 510, 0})
    ->Args({4064, 4096, 1})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void print_ratios()
{
    const struct {
        const char *ours, *peer, *what;
    } pairs[] = {
        {"slot_bomb", "pillow_500x510", "slot_bomb.lec vs Pillow PCX 500x510"},
        {"squares", "pillow_4064x4096", "squares at the limit vs Pillow PCX 4064x4096"},
    };
    for (const auto &p : pairs) {
        const double ours = median(g_seconds[p.ours]), peer = median(g_seconds[p.peer]);
        if (ours > 0 && peer > 0)
            std::printf("%s: %.1f ms vs %.1f ms, ratio %.2f\n", p.what, ours * 1e3, peer * 1e3, ours / peer);
    }
}

}   // namespace

int main(int argc, char **argv)
{
    return run_benchmarks(argc, argv, print_ratios);
}
