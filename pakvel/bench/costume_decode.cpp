// Speed of loading one costume as the browser does on PgDn (palette and
// 112 images of 48x64 pixels decoded into bitmaps), and of composing the view.
#define ALLEGRO_NO_MAGIC_MAIN
#include "bench_main.h"
#include "costume_builder.h"
#include "decoder_state.h"
#include "pakvel.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace costume_fixture;

// One ripper for the whole run, as the program has; it outlives Allegro,
// so it is never destroyed.
ripper_state &ripper = *new ripper_state;

// A palette block, then a 32-colour costume: 14 tables of 8 images each,
// every image striped in short runs as drawn figures are; all of it must lie
// within the 64 KB that 16-bit offsets reach.
std::vector<std::uint8_t> make_blocks(std::size_t &palette_at, std::size_t &costume_at)
{
    std::vector<std::uint8_t> out = palette_block("CLUT", [](int i) {
        return color{std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 3)};
    });
    palette_at = 0;
    costume_builder cb(true, true);
    std::vector<std::vector<std::size_t>> lists(14);
    for (int t = 0; t < 14; ++t)
        for (int i = 0; i < 8; ++i) {
            std::vector<int> pixels(48 * 64);
            for (std::size_t k = 0; k < pixels.size(); ++k)
                pixels[k] = int((k / 12 + std::size_t(t + i)) % 32);
            lists[std::size_t(t)].push_back(cb.add_image(48, 64, -24, -60, encode_columns(pixels, true)));
        }
    cb.layout_tables(lists);
    costume_at = out.size();
    const auto cost = cb.finish();
    out.insert(out.end(), cost.begin(), cost.end());
    return out;
}

struct loaded_file {
    std::size_t palette_at = 0, costume_at = 0;
    loaded_file()
    {
        const auto blocks = make_blocks(palette_at, costume_at);
        install_file_buffer(ripper, blocks);
        ripper.costume_list[0] = costume_entry{costume_at, palette_at};
        ripper.costume_count = 1;
    }
    ~loaded_file()
    {
        destroy_costume_bitmaps(ripper);
        free_file_buffer(ripper);
        ripper.costume_count = 0;
    }
};

void BM_LoadCostume(benchmark::State &state)
{
    set_color_depth(int(state.range(0)));
    loaded_file file;
    for (auto _ : state) {
        browser_state s;
        if (!step_worked(state, load_current_costume(ripper, s)))
            break;
        benchmark::DoNotOptimize(s.current_image);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 14 * 8);
}
BENCHMARK(BM_LoadCostume)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

void BM_ComposeAndStretchView(benchmark::State &state)
{
    set_color_depth(32);
    loaded_file file;
    browser_state s;
    if (!load_current_costume(ripper, s).ok()) {
        state.SkipWithError("the costume did not load");
        return;
    }
    BITMAP *work = create_bitmap(320, 200);
    BITMAP *window = create_bitmap(640, 480);
    for (auto _ : state) {
        compose_view(ripper, work, s);
        stretch_blit(work, window, 0, 0, 320, 200, 0, 0, 640, 480);
        benchmark::ClobberMemory();
    }
    destroy_bitmap(work);
    destroy_bitmap(window);
}
BENCHMARK(BM_ComposeAndStretchView)->Unit(benchmark::kMicrosecond);

}   // namespace

int main(int argc, char **argv)
{
    return run_benchmarks(argc, argv);
}
