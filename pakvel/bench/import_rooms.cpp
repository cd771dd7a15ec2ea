// pakvel-import of room backgrounds on a whole game: a generated LEC file of
// 120 rooms, each with a background of 960 x 200 pixels (flat areas, steps
// and noise, coded with codec 108 by the fixture encoder) and a door object,
// scripts and sounds after it, and its index file, exported by pakvel-export.
//
//   backgrounds   every background edited so that every strip changes (one
//                 pixel of each strip), the import run as a user runs it,
//                 writing both files with -o
//
// The floor is what the import cannot do without: reading every PNG file
// it reads once, and `cp` and `sync` of the LEC file. Medians of five runs;
// the ratio closes the run.
#include "bench_timing.h"
#include "game_files.h"
#include "png_encoder.h"
#include "png_reader.h"
#include "process.h"
#include "room_builder.h"
#include "seeded_random.h"
#include "temp_dir.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using bench_timing::median_of;
using bench_timing::must;

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace room_fixture;

constexpr int rooms = 120;
constexpr int width = 960, height = 200;
constexpr int runs = 5;

// A painted scene: bands of flat colour, gradients stepping by one, and
// some noise.
picture background(lcg &random)
{
    picture p{width, height, std::vector<std::uint8_t>(std::size_t(width) * height)};
    const int base = random.below(200);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int v;
            if (y < height / 3)
                v = base + y / 8;   // sky: bands
            else if (y < 2 * height / 3)
                v = base + ((x / 24 + y / 16) % 8);   // walls: flat blocks
            else
                v = random.below(8) == 0 ? random.below(256) : base + 20 + (x + y) % 4;   // floor: texture
            p.pixels[std::size_t(y) * width + std::size_t(x)] = std::uint8_t(v);
        }
    return p;
}

lec::game_files game()
{
    lcg random{38};
    std::vector<std::vector<lec::bytes>> blocks;
    std::vector<lec::bytes> room_blocks;
    for (int r = 0; r < rooms; ++r) {
        const picture bg = background(random);
        picture door{32, 64, std::vector<std::uint8_t>(32 * 64, 40)};
        room_blocks.push_back(lec::room({rmhd(width, height, 1), lec::clut(), trns(0), rmim(smap(bg, {108}), 2),
                                         obim(1, 100, 80, 32, 64, {smap(door, {108})})}));
        blocks.push_back({lec::block("SCRP", lec::bytes(4096, 0x11)), lec::block("SOUN", lec::bytes(16384, 0x22))});
    }
    return lec::build_game_of_rooms(blocks, room_blocks);
}

json manifest_of(const fs::path &dir)
{
    const std::ifstream in(dir / "manifest.json");
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str());
}

// Every background with one pixel of every strip changed, written back
// indexed in the room's colours; the files that were written.
std::vector<fs::path> edit_every_background(const fs::path &dir)
{
    std::vector<rgb8> palette;
    for (int i = 0; i < 256; ++i)
        palette.push_back(rgb8{std::uint8_t(i), 0, std::uint8_t(255 - i)});
    png_encoder encoder;
    std::vector<fs::path> files;
    const json manifest = manifest_of(dir);
    for (const auto &room : manifest["rooms"]) {
        const fs::path path = dir / room["background"].get<std::string>();
        std::ifstream png_in(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(png_in)), {});
        outcome<png_picture> png = read_png(bytes);
        for (std::size_t x = 0; x < png.value.width; x += 8) {
            std::uint8_t &p = png.value.pixels[(x / 8 % png.value.height) * png.value.width + x + 3];
            p = std::uint8_t(p + 1);
        }
        png_source source;
        source.width = int(png.value.width);
        source.height = int(png.value.height);
        source.pixels = png.value.pixels.data();
        std::vector<std::uint8_t> out;
        if (const outcome<done> encoded = encoder.encode(source, palette, out, -1); !encoded.ok()) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), encoded.error.c_str());
            std::exit(1);
        }
        lec::write_file(path.string(), out);
        files.push_back(path);
    }
    return files;
}

void read_every_file(const std::vector<fs::path> &files)
{
    std::vector<char> buffer(1 << 20);
    for (const fs::path &f : files) {
        const int fd = ::open(f.c_str(), O_RDONLY);
        while (::read(fd, buffer.data(), buffer.size()) > 0) {}
        ::close(fd);
    }
}

}   // namespace

// With a folder named, the files are made there and kept, for a profiler.
int main(int argc, char **argv)
{
    temp_dir scratch;
    const fs::path kept = argc > 1 ? fs::path(argv[1]) : fs::path();
    if (!kept.empty())
        fs::create_directories(kept);
    auto file = [&](const std::string &name) { return kept.empty() ? scratch.file(name) : (kept / name).string(); };
    const lec::game_files g = game();
    const std::string lec_path = file("GAME.001"), index_path = file("GAME.000");
    lec::write_file(lec_path, lec::xor_coded(g.lec));
    lec::write_file(index_path, lec::xor_coded(g.index));
    const std::string edited = file("edited");
    must(process::run(PAKVEL_EXPORT_PROGRAM, {"--no-animations", lec_path, edited}), "pakvel-export");
    std::vector<fs::path> pngs = edit_every_background(edited);
    const json manifest = manifest_of(edited);
    for (const auto &room : manifest["rooms"])
        for (const auto &object : room["objects"])
            pngs.push_back(fs::path(edited) / object["file"].get<std::string>());
    std::printf("LEC file %.1f MB, %d backgrounds of %d x %d, %zu PNG files read by the import\n",
                double(g.lec.size()) / 1e6, rooms, width, height, pngs.size());

    const std::string out = file("out");
    const double full = median_of(
        runs, 44, "import of every background", [&] { fs::remove_all(out); },
        [&] {
            must(process::run(PAKVEL_IMPORT_PROGRAM, {"-o", out, lec_path, edited}), "pakvel-import");
        });
    const double floor = median_of(
        runs, 44, "read of its PNGs, cp and sync of the LEC file", [&] { fs::remove(file("copy")); },
        [&] {
            read_every_file(pngs);
            must(process::run("/bin/sh", {"-c", "cp \"$0\" \"$1\" && sync \"$1\"", lec_path, file("copy")}),
                 "cp and sync");
        });
    const process::result report = process::run(PAKVEL_IMPORT_PROGRAM, {"--dry-run", lec_path, edited});
    std::printf("import: %s", report.out.c_str());
    std::printf("import of every background, every strip changed   %.3f s   floor %.3f s   ratio %.2f (aim 3)\n", full,
                floor, full / floor);
    return 0;
}
