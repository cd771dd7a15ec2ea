// Writes a game's two files for the end-to-end test of the way back (export,
// edit, import, look in the ripper), both XOR-coded as the games ship them:
//
//   make_import_fixture <directory>
//     <directory>/GAME.001   the LEC file
//     <directory>/GAME.000   its index file
//
// Costumes (numbers as the browser and the export count them):
//   room 1: a script, then
//     0  MI2 16 colours: table 0 = [A, B]
//        A 6 x 8, rows 0-3 colour 1 and rows 4-7 colour 2 (one run each per column)
//        B 5 x 5, colours 3 and 4 in a checkerboard
//     1  DOTT 32 colours: table 0 = [C], table 1 = [D]
//        C 4 x 4 colour 20; D 8 x 8 colour 17 (one run of 64)
//   then a sound, which moves when costume 1 grows;
//   room 2: 2  MI2 16 colours: table 0 = [E], E 3 x 7 colour 6; then a script.
// Each room's CLUT gives every colour a value of its own. Room 1 also has
// a background of 32 x 8 pixels, four strips of stripes coded with codecs
// 14, 24, 108 and 1.
#include "costume_builder.h"
#include "game_files.h"
#include "room_builder.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

using namespace costume_fixture;

namespace {

std::vector<int> filled(int width, int height, int (*color_at)(int x, int y))
{
    std::vector<int> pixels;
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            pixels.push_back(color_at(x, y));
    return pixels;
}

std::size_t add(costume_builder &cb, int width, int height, int x, int y, const std::vector<int> &pixels)
{
    return cb.add_image(std::uint16_t(width), std::uint16_t(height), std::int16_t(x), std::int16_t(y),
                        encode_columns(pixels, cb.colors32()));
}

// Table 0's first picture stands still as record 0.
void add_standing_record(costume_builder &cb)
{
    cb.set_commands({0});
    cb.add_record(0, {{0, 0, 0, false}});
}

lec::bytes costume_ab()
{
    costume_builder cb(false, false);
    const std::size_t a = add(cb, 6, 8, -3, -8, filled(6, 8, [](int, int y) { return y < 4 ? 1 : 2; }));
    const std::size_t b = add(cb, 5, 5, 0, -5, filled(5, 5, [](int x, int y) { return (x + y) % 2 ? 4 : 3; }));
    cb.layout_tables({{a, b}});
    add_standing_record(cb);
    return cb.payload();
}

lec::bytes costume_cd()
{
    costume_builder cb(true, true);
    const std::size_t c = add(cb, 4, 4, -2, -4, filled(4, 4, [](int, int) { return 20; }));
    const std::size_t d = add(cb, 8, 8, -4, -8, filled(8, 8, [](int, int) { return 17; }));
    cb.layout_tables({{c}, {d}});
    add_standing_record(cb);
    // The second size field of this layout holds the block's size - 8, as compilers write it.
    const std::uint32_t inner = std::uint32_t(cb.size() - 8);
    cb.put16(8, std::uint16_t(inner));
    cb.put16(10, std::uint16_t(inner >> 16));
    return cb.payload();
}

lec::bytes costume_e()
{
    costume_builder cb(false, false);
    const std::size_t e = add(cb, 3, 7, -1, -7, filled(3, 7, [](int, int) { return 6; }));
    cb.layout_tables({{e}});
    add_standing_record(cb);
    return cb.payload();
}

// Room 1's ROOM block: its palette and its background.
lec::bytes room_with_background()
{
    using namespace room_fixture;
    picture background{32, 8, {}};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x)
            background.pixels.push_back(std::uint8_t(2 + 3 * (x / 8) + (x + y) % 3));
    return lec::room({rmhd(32, 8), lec::clut(), trns(0), rmim(smap(background, {14, 24, 108, 1}), 1)});
}

}   // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_import_fixture <directory>\n");
        return 2;
    }
    using namespace lec;
    try {
        const std::filesystem::path dir = argv[1];
        std::filesystem::create_directories(dir);
        const game_files game = build_game_of_rooms(
            {{block("SCRP", bytes(8, 0x80)), cost(costume_ab()), cost(costume_cd()), block("SOUN", raw("snd"))},
             {cost(costume_e()), block("SCRP", bytes(8, 0x80))}},
            {room_with_background(), room({clut()})});
        write_file((dir / "GAME.001").string(), xor_coded(game.lec));
        write_file((dir / "GAME.000").string(), xor_coded(game.index));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "make_import_fixture: %s\n", e.what());
        return 1;
    }
    return 0;
}
