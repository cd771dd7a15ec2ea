// pakvel-import on a whole game: a generated LEC file of 32 MB as a game's
// file is made (250 rooms, each with 96 KB of room picture and sounds the
// import passes over and two costumes of 40 pictures of about 40 x 56
// pixels: 20,000 pictures) and its index file, exported by pakvel-export.
//
//   full import   every picture edited (one pixel of each changed, so most
//                 codings grow and move to the end of their costume), the
//                 import run as a user runs it, writing both files with -o
//   no change     the unedited export imported: "nothing changed"
//
// Peers, in the same run: `cp` of the LEC file (a process, as the import is
// one) for the full import, and `cp` followed by `sync` of the copy, as the
// import syncs what it writes before it may replace anything; reading every
// file the import reads once (the LEC and index files, the manifest and every
// picture's PNG file), in this process, for the no-change case. The floor of
// the full import is what it cannot do without: reading its files once and
// `cp` and `sync` of the two files it writes. Medians of five runs; the
// ratios close the run.
#include "bench_timing.h"
#include "seeded_random.h"
#include "costume_builder.h"
#include "game_files.h"
#include "png_encoder.h"
#include "png_reader.h"
#include "process.h"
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

constexpr int rooms = 250;
constexpr int costumes_per_room = 2;
constexpr int tables = 10;
constexpr int images_per_table = 4;
constexpr std::size_t filler_per_room = 96 * 1024;
constexpr int runs = 5;

// A figure of flat areas, column by column, as pixel art is drawn.
lec::bytes costume(lcg &random)
{
    costume_fixture::costume_builder cb(false, false);
    cb.reserve_tables(std::vector<int>(tables, images_per_table));
    for (int t = 0; t < tables; ++t)
        for (int i = 0; i < images_per_table; ++i) {
            const int w = 36 + random.below(9), h = 50 + random.below(13);
            std::vector<int> pixels;
            while (int(pixels.size()) < w * h) {
                const int colour = random.below(16), length = 1 + random.below(12);
                for (int k = 0; k < length && int(pixels.size()) < w * h; ++k)
                    pixels.push_back(colour);
            }
            cb.set_slot(t, i,
                        cb.add_image(std::uint16_t(w), std::uint16_t(h), std::int16_t(-w / 2), std::int16_t(-h),
                                     costume_fixture::encode_columns(pixels, false)));
        }
    return cb.payload();
}

lec::game_files game()
{
    lcg random{2026};
    std::vector<std::vector<lec::bytes>> room_blocks;
    for (int r = 0; r < rooms; ++r) {
        std::vector<lec::bytes> blocks = {lec::block("SCRP", lec::bytes(filler_per_room / 2, 0x11))};
        for (int c = 0; c < costumes_per_room; ++c)
            blocks.push_back(lec::cost(costume(random)));
        blocks.push_back(lec::block("SOUN", lec::bytes(filler_per_room / 2, 0x22)));
        room_blocks.push_back(std::move(blocks));
    }
    return lec::build_game(room_blocks);
}

// Every picture of the export with one pixel changed, written back indexed.
void edit_every_picture(const fs::path &dir)
{
    const std::ifstream in(dir / "manifest.json");
    std::stringstream text;
    text << in.rdbuf();
    const json manifest = json::parse(text.str());
    png_encoder encoder;
    for (const auto &image : manifest["images"]) {
        std::vector<rgb8> palette;
        for (const auto &c : manifest["costumes"][image["costume"].get<std::size_t>()]["palette"]) {
            const std::string hex = c;
            palette.push_back(rgb8{std::uint8_t(std::stoi(hex.substr(1, 2), nullptr, 16)),
                                   std::uint8_t(std::stoi(hex.substr(3, 2), nullptr, 16)),
                                   std::uint8_t(std::stoi(hex.substr(5, 2), nullptr, 16))});
        }
        const fs::path path = dir / image["file"].get<std::string>();
        std::ifstream png_in(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(png_in)), {});
        outcome<png_picture> png = read_png(bytes);
        png.value.pixels[0] = std::uint8_t((png.value.pixels[0] + 1) % 16);
        png_source source;
        source.width = int(png.value.width);
        source.height = int(png.value.height);
        source.pixels = png.value.pixels.data();
        std::vector<std::uint8_t> out;
        std::string error;
        error = encoder.encode(source, palette, out).error;
        lec::write_file(path.string(), out);
    }
}

// What the import reads, read once.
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
    const std::string same = file("same"), edited = file("edited");
    must(process::run(PAKVEL_EXPORT_PROGRAM, {"--no-animations", "--no-texts", lec_path, same}), "pakvel-export");
    fs::copy(same, edited);
    edit_every_picture(edited);
    // The files the import reads (not the sheets beside them).
    auto files_read = [&](const fs::path &dir) {
        std::vector<fs::path> files = {lec_path, index_path, dir / "manifest.json"};
        const std::ifstream in(dir / "manifest.json");
        std::stringstream text;
        text << in.rdbuf();
        const json manifest = json::parse(text.str());
        for (const auto &image : manifest["images"])
            files.push_back(dir / image["file"].get<std::string>());
        return files;
    };
    const std::vector<fs::path> read_set = files_read(same), edited_read_set = files_read(edited);
    std::printf("LEC file %.1f MB, index %zu bytes, %zu files read by the import\n", double(g.lec.size()) / 1e6,
                g.index.size(), read_set.size());

    const std::string out = file("out");
    auto clear_out = [&] { fs::remove_all(out); };
    const double full = median_of(runs, 44, "full import", clear_out, [&] {
        must(process::run(PAKVEL_IMPORT_PROGRAM, {"-o", out, lec_path, edited}), "pakvel-import");
    });
    const double cp = median_of(
        runs, 44, "cp", [&] { fs::remove(file("copy")); },
        [&] {
            must(process::run("/bin/cp", {lec_path, file("copy")}), "cp");
        });
    const double cp_sync = median_of(
        runs, 44, "cp and sync", [&] { fs::remove(file("copy")); },
        [&] {
            must(process::run("/bin/sh", {"-c", "cp \"$0\" \"$1\" && sync \"$1\"", lec_path, file("copy")}),
                 "cp and sync");
        });
    const std::string copies = file("copies");
    const double floor = median_of(
        runs, 44, "read, cp and sync of the output", [&] { fs::remove_all(copies); },
        [&] {
            read_every_file(edited_read_set);
            must(process::run("/bin/sh", {"-c",
                                          "mkdir \"$2\" && cp \"$0\" \"$1\" \"$2\" && "
                                          "sync \"$2\"/*",
                                          out + "/GAME.001", out + "/GAME.000", copies}),
                 "cp and sync of the output");
        });
    const process::result report = process::run(PAKVEL_IMPORT_PROGRAM, {"--dry-run", lec_path, edited});
    std::printf("full import: %s", report.out.c_str());

    const double nothing = median_of(
        runs, 44, "no change", [] {},
        [&] {
            must(process::run(PAKVEL_IMPORT_PROGRAM, {lec_path, same}), "pakvel-import");
        });
    const double read = median_of(
        runs, 44, "one read of its files", [] {}, [&] { read_every_file(read_set); });

    std::printf("full import, every picture changed   %.3f s   cp of the LEC file %.3f s   ratio %.2f (aim 3)\n", full,
                cp, full / cp);
    std::printf("                                               cp and sync %.3f s   ratio %.2f\n", cp_sync,
                full / cp_sync);
    std::printf("                        floor: one read of its files, cp and sync of its output %.3f s   ratio %.2f\n",
                floor, full / floor);
    std::printf("no change                            %.3f s   one read of its files %.3f s   ratio %.2f (aim 1.5)\n",
                nothing, read, nothing / read);
    return 0;
}
