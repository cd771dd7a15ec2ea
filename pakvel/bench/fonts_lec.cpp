// pakvel-export and pakvel-import of every glyph of a game with 20 charsets
// (one per room, 256 glyphs of 8 x 12 pixels at 2 bits each, between 64 KB
// of scripts and sounds per room):
//
//   export        the fonts alone (--no-animations --no-rooms; the game has
//                 no costumes), 5,120 glyph files and 20 sheets
//   import        every glyph edited (one pixel changed, so every charset
//                 is laid out anew and moves what lies after it), written with -o
//   no change     the unedited export imported: "nothing changed"
//
// Peer: `cp` of the LEC file (a process, as both tools are). Medians of five
// runs.
#include "bench_timing.h"
#include "charset_builder.h"
#include "game_files.h"
#include "png_encoder.h"
#include "png_reader.h"
#include "process.h"
#include "temp_dir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using bench_timing::median_of;
using bench_timing::must;

namespace fs = std::filesystem;

constexpr int rooms = 20;
constexpr int runs = 5;

lec::game_files game()
{
    std::vector<std::vector<lec::bytes>> room_blocks;
    for (int r = 0; r < rooms; ++r) {
        std::vector<charset_fixture::glyph_art> glyphs;
        for (int byte = 0; byte < 256; ++byte) {
            std::vector<std::string> rows;
            for (int y = 0; y < 12; ++y) {
                std::string row;
                for (int x = 0; x < 8; ++x)
                    row += char('0' + (x * 3 + y * 5 + byte + r) % 4);
                rows.push_back(row);
            }
            glyphs.push_back({byte, rows, 0, 0});
        }
        room_blocks.push_back({lec::block("SCRP", lec::bytes(32 * 1024, 0x11)),
                               charset_fixture::char_block(2, 12, glyphs),
                               lec::block("SOUN", lec::bytes(32 * 1024, 0x22))});
    }
    return lec::build_game(room_blocks);
}

// Every glyph file with its first pixel changed, written back indexed.
void edit_every_glyph(const fs::path &dir)
{
    png_encoder encoder;
    const std::vector<rgb8> palette(4, rgb8{1, 2, 3});
    for (const auto &folder : fs::directory_iterator(dir / "fonts"))
        for (const auto &entry : fs::directory_iterator(folder.path())) {
            if (entry.path().filename() == "sheet.png")
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
            outcome<png_picture> png = read_png(bytes);
            png.value.pixels[0] = std::uint8_t((png.value.pixels[0] + 1) % 4);
            std::vector<std::uint8_t> out;
            if (const outcome<done> encoded = encoder.encode(
                    png_source{int(png.value.width), int(png.value.height), nullptr, png.value.pixels.data()}, palette,
                    out);
                !encoded.ok()) {
                std::fprintf(stderr, "%s: %s\n", entry.path().c_str(), encoded.error.c_str());
                std::exit(1);
            }
            lec::write_file(entry.path().string(), out);
        }
}

}   // namespace

int main()
{
    temp_dir scratch;
    const lec::game_files g = game();
    const std::string lec_path = scratch.file("GAME.001"), index_path = scratch.file("GAME.000");
    lec::write_file(lec_path, lec::xor_coded(g.lec));
    lec::write_file(index_path, lec::xor_coded(g.index));
    std::printf("LEC file %.2f MB, %d charsets of 256 glyphs\n", double(g.lec.size()) / 1e6, rooms);

    const std::string same = scratch.file("same"), edited = scratch.file("edited"), out = scratch.file("out");
    const double exported = median_of(
        runs, 24, "export", [&] { fs::remove_all(same); },
        [&] {
            must(process::run(PAKVEL_EXPORT_PROGRAM, {"--no-animations", "--no-rooms", "--no-texts", lec_path, same}),
                 "pakvel-export");
        });
    fs::copy(same, edited, fs::copy_options::recursive);
    edit_every_glyph(edited);
    const double nothing = median_of(
        runs, 24, "import, no change", [] {},
        [&] {
            must(process::run(PAKVEL_IMPORT_PROGRAM, {lec_path, same}), "pakvel-import");
        });
    const double cp = median_of(
        runs, 24, "cp of the LEC file", [&] { fs::remove(scratch.file("copy")); },
        [&] {
            must(process::run("/bin/cp", {lec_path, scratch.file("copy")}), "cp");
        });
    const double imported = median_of(
        runs, 24, "import, every glyph", [&] { fs::remove_all(out); },
        [&] {
            must(process::run(PAKVEL_IMPORT_PROGRAM, {"-o", out, lec_path, edited}), "pakvel-import");
        });
    std::printf("export %.3f s, import of every glyph %.3f s, import without change %.3f s; cp %.3f s "
                "(ratios %.1f, %.1f, %.1f)\n",
                exported, imported, nothing, cp, exported / cp, imported / cp, nothing / cp);
    return 0;
}
