// Writes a small LEC file with a few rooms and costumes to look at:
//
//   make_demo_lec <output.lec>
//
//   room 0 (palette in CLUT):  0 a sailor, MI2 16 colours: walking (table 0), waving (table 1)
//                              1 a costume without images (the browser passes over it)
//                              2 a ball, DOTT 32 colours: bouncing (table 0), squashed (table 2)
//   room 1 (palette in PALS/APAL): 3 a swaying blob, DOTT 16 colours
//   room 2 (no palette):       4 a flag, MI2 16 colours, in the colours of room 1
//
// Animations: the sailor walks (records 8-11), stands (12-15) and waves
// (24-27); the ball bounces and squashes as it lands (12-15); the blob sways (8-15);
// the flag flutters (12-15).
//
// Room pictures (the rooms' palette entries 64 and up, which no costume uses):
//   room 1 (the browser's room 0), the harbour: a 320 x 144 background in codecs 18, 28, 68 and 108;
//     a door (object 1) shut and open (codecs 48 and 128, the room showing
//     through the open doorway), a barrel (object 2, codec 38)
//   room 2 (the browser's room 1), the cave: a 160 x 96 background in codecs 17, 67 and 107, palette
//     in PALS; a torch (object 3) in two flames (codec 87)
// Rooms are numbered by the LOFF table, which points at each ROOM.
//
// Charset 1 (in room 1, after its costumes): a 1-bit font of a few capitals,
// '!', '?' and a space, 5 x 7 with a line of 8; byte 0x82 has no glyph, for
// the README's loop of drawing one. The index file (the output's stem with
// .000, beside it) lists every costume, sound, the charset and the script.
//
// Scripts with texts for the README's translation loop, in the script version
// of the first costume's mode (MI2: v5): global script 1 (after the charset),
// and in room 1 an entry script, local script 200 and the door's code (object
// 1: verb 1 says a line, its name "door").
//
// Palette entry 0 is Allegro's mask colour (bright pink), so colour 0 of every
// costume shows as see-through in the browser's view.
#include "charset_builder.h"
#include "costume_builder.h"
#include "index_builder.h"
#include "lec_builder.h"
#include "room_builder.h"
#include "text_game.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using namespace costume_fixture;

namespace {

using rows = std::vector<std::string>;

struct picture {
    int width = 0, height = 0;
    std::vector<int> pixels;   // costume colours, column-major
};

// Rows of letters, top row first, each letter a costume colour drawn as a
// square of scale by scale pixels.
picture from_rows(const rows &art, const std::map<char, int> &colors, int scale)
{
    const int art_height = int(art.size());
    const int art_width = int(art.at(0).size());
    for (const auto &row : art)
        if (int(row.size()) != art_width)
            throw std::logic_error("rows of one picture must have one length");
    picture p;
    p.width = art_width * scale;
    p.height = art_height * scale;
    for (int x = 0; x < p.width; ++x)
        for (int y = 0; y < p.height; ++y)
            p.pixels.push_back(colors.at(art[std::size_t(y / scale)][std::size_t(x / scale)]));
    return p;
}

std::size_t add(costume_builder &cb, const picture &p, int x, int y)
{
    return cb.add_image(std::uint16_t(p.width), std::uint16_t(p.height), std::int16_t(x), std::int16_t(y),
                        encode_columns(p.pixels, cb.colors32()));
}

// ---- room 0: the harbour ----

std::vector<color> harbour_palette()
{
    std::vector<color> p(256, color{30, 30, 40});
    p[0] = {255, 0, 255};
    p[1] = {20, 20, 20};   // outline
    p[2] = {240, 190, 150};   // skin
    p[3] = {200, 30, 30};   // red
    p[4] = {240, 240, 240};   // white
    p[5] = {40, 60, 180};   // blue
    p[6] = {230, 200, 40};   // yellow
    p[7] = {120, 70, 30};   // brown
    for (int i = 0; i < 32; ++i)   // a ball's shading, light to dark
        p[32 + i] = {std::uint8_t(255 - i * 3), std::uint8_t(230 - i * 6), std::uint8_t(60 - i)};
    return p;
}

const std::map<char, int> sailor_colors = {{'.', 0}, {'k', 1}, {'s', 2}, {'r', 3},
                                           {'w', 4}, {'b', 5}, {'y', 6}, {'n', 7}};

rows sailor(const rows &arms, const rows &legs)
{
    rows r = {
        "....rrrr....", "...rrrrrr...", "..rrrrrrrr..", "...ssssss...",
        "...skssks...", "...ssssss...", "...snnnns...", "....ssss....",
    };
    r.insert(r.end(), arms.begin(), arms.end());
    r.insert(r.end(), {"..yyyyyyyy..", "...bbbbbb..."});
    r.insert(r.end(), legs.begin(), legs.end());
    return r;
}

const rows arms_down = {"..wwwwwwww..", ".wwrwwwwrww.", ".wwwwwwwwww.", ".swwwwwwwws."};
const rows arms_wave_1 = {"s.wwwwwwww..", "swwrwwwwrww.", ".wwwwwwwwww.", "..wwwwwwwws."};
const rows arms_wave_2 = {".swwwwwwww..", ".swrwwwwrww.", "..wwwwwwwww.", "..wwwwwwwws."};
const rows legs_stand = {"...bb..bb...", "...bb..bb...", "...bb..bb...", "..kkk..kkk.."};
const rows legs_step_1 = {"..bb....bb..", ".bb......bb.", ".bb......bb.", "kkk......kkk"};
const rows legs_step_2 = {"....bbbb....", "....bbbb....", "...bb..bb...", "..kkk..kkk.."};

// Records r = chore x 4 + direction, the same limbs in all four directions.
void add_chore(costume_builder &cb, int chore, const std::vector<limb_start> &limbs)
{
    for (int direction = 0; direction < 4; ++direction)
        cb.add_record(chore * 4 + direction, limbs);
}

lec::bytes sailor_costume()
{
    costume_builder cb(false, false, 0x58, 28);
    std::vector<std::size_t> walk, wave;
    for (const rows *legs : {&legs_stand, &legs_step_1, &legs_step_2})
        walk.push_back(add(cb, from_rows(sailor(arms_down, *legs), sailor_colors, 3), -18, -54));
    for (const rows *arms : {&arms_wave_1, &arms_wave_2})
        wave.push_back(add(cb, from_rows(sailor(*arms, legs_stand), sailor_colors, 3), -18, -54));
    cb.layout_tables({walk, wave});
    // Limb 0 is the walking body (table 0), limb 1 the waving one (table 1).
    cb.set_commands({1, 0, 2, 0, /* wave: */ 0, 1});
    add_chore(cb, 1, {{0, 1}, {1, 0xFFFF}});   // init: standing
    add_chore(cb, 2, {{0, 0, 3}});   // walk: step, stand, step, stand
    add_chore(cb, 3, {{0, 1}});   // stand
    add_chore(cb, 6, {{0, 0xFFFF}, {1, 4, 1}});   // wave
    return cb.payload();
}

lec::bytes empty_costume()
{
    costume_builder cb(false, false);
    cb.layout_tables({});
    return cb.payload();
}

// A shaded ellipse: colour 0 outside, 1 (light) to 31 (dark) inside.
picture ball(int width, int height)
{
    picture p{width, height, {}};
    const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y) {
            const double dx = (x - cx) / (width / 2.0), dy = (y - cy) / (height / 2.0);
            const double d = std::sqrt(dx * dx + dy * dy);
            // Light comes from the upper left.
            const double lx = (x - cx * 0.6) / (width / 2.0), ly = (y - cy * 0.6) / (height / 2.0);
            const double shade = std::sqrt(lx * lx + ly * ly);
            p.pixels.push_back(d > 1.0 ? 0 : 1 + std::min(30, int(shade * 22)));
        }
    return p;
}

lec::bytes ball_costume()
{
    costume_builder cb(true, true, 0x58, 16);
    std::vector<std::uint8_t> map(32);
    map[0] = 0;
    for (int m = 1; m < 32; ++m)
        map[std::size_t(m)] = std::uint8_t(32 + m);
    cb.set_color_map(map);
    std::vector<std::size_t> bounce;
    for (int y : {-100, -76, -56, -40})
        bounce.push_back(add(cb, ball(40, 40), -20, y));
    const std::size_t squashed = add(cb, ball(52, 24), -26, -24);
    cb.layout_tables({bounce, {}, {squashed}});
    // Falling, hidden while limb 2 shows it squashed, rising again.
    const std::uint8_t hide = 0x7B;
    cb.set_commands({0, 1, 2, 3, hide, 3, 2, 1, /* limb 2: */ hide, hide, hide, hide, 0, hide, hide, hide});
    add_chore(cb, 3, {{0, 0, 7}, {2, 8, 7}});
    return cb.payload();
}

// ---- room 1: the cave ----

std::vector<color> cave_palette()
{
    std::vector<color> p(256, color{10, 10, 10});
    p[0] = {255, 0, 255};
    p[1] = {15, 10, 25};   // outline
    p[2] = {140, 40, 180};   // purple
    p[3] = {190, 110, 230};   // light purple
    p[4] = {245, 245, 245};   // white
    p[5] = {40, 160, 60};   // green
    p[6] = {240, 140, 20};   // orange
    p[7] = {90, 160, 230};   // sky
    p[8] = {130, 130, 130};   // grey
    return p;
}

// A blob 10 wide whose body leans `lean` pixels per 8 rows.
picture blob(int lean)
{
    const int width = 10 + 2 * 3, height = 30;
    picture p{width, height, {}};
    std::vector<std::string> art(std::size_t(height), std::string(std::size_t(width), '.'));
    for (int y = 0; y < height; ++y) {
        const int shift = 3 + (lean * (height - 1 - y)) / 8;
        for (int x = 0; x < 10; ++x) {
            char c = (x == 0 || x == 9 || y == 0) ? 'k' : (x < 3 ? 'l' : 'p');
            if (y == 0 && (x < 2 || x > 7))
                c = '.';
            if ((y == 5 || y == 6) && (x == 3 || x == 6))
                c = 'w';
            if ((y == 6) && (x == 3 || x == 6))
                c = 'k';
            if (y == 10 && x >= 3 && x <= 6)
                c = 'k';
            const int at = x + shift;
            if (at >= 0 && at < width)
                art[std::size_t(y)][std::size_t(at)] = c;
        }
    }
    return from_rows(art, {{'.', 0}, {'k', 1}, {'p', 2}, {'l', 3}, {'w', 4}}, 2);
}

lec::bytes blob_costume()
{
    costume_builder cb(true, false, 0x58, 16);
    std::vector<std::size_t> sway;
    for (int lean : {-1, 0, 1, 0})
        sway.push_back(add(cb, blob(lean), -16, -60));
    cb.layout_tables({sway});
    cb.set_commands({0, 1, 2, 3});
    add_chore(cb, 2, {{0, 0, 3}});
    add_chore(cb, 3, {{0, 0, 3}});
    return cb.payload();
}

// ---- the rooms' pictures ----

constexpr int harbour_transparent = 255, cave_transparent = 100;

// The harbour's colours from entry 64 on: sky, sun, sea, wood, wall, roof.
void add_harbour_colours(std::vector<color> &p)
{
    for (int i = 0; i < 16; ++i)   // sky, light at the horizon
        p[std::size_t(64 + i)] = {std::uint8_t(70 + i * 8), std::uint8_t(120 + i * 7), std::uint8_t(200 + i * 3)};
    p[80] = {255, 240, 150};
    p[81] = {255, 220, 100};
    for (int i = 0; i < 8; ++i)   // sea, dark to light
        p[std::size_t(88 + i)] = {std::uint8_t(20 + i * 6), std::uint8_t(60 + i * 10), std::uint8_t(110 + i * 12)};
    for (int i = 0; i < 4; ++i)   // wood
        p[std::size_t(100 + i)] = {std::uint8_t(110 + i * 20), std::uint8_t(70 + i * 14), std::uint8_t(35 + i * 8)};
    p[110] = {200, 190, 170};   // wall
    p[111] = {170, 160, 140};
    p[112] = {150, 50, 40};   // roof
    p[113] = {40, 30, 30};   // doorway
    p[114] = {60, 60, 70};   // iron
}

room_fixture::picture harbour_background()
{
    room_fixture::picture p{320, 144, {}};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            int c;
            const int sun = (x - 260) * (x - 260) + (y - 28) * (y - 28);
            if (y < 88)
                c = sun < 150 ? 80 : sun < 260 ? 81 : 64 + std::min(15, y / 6);
            else
                c = 88 + std::min(7, (y - 88) / 8 + ((x / 12 + y / 3) % 5 == 0 ? 1 : 0));
            // The pier from x 24 to 200 at rows 84-95, posts down into the sea.
            if (x >= 24 && x < 200 && y >= 84 && y < 96)
                c = 100 + (y - 84) / 4 + ((x / 16) % 2);
            if (x >= 24 && x < 200 && y >= 96 && (x - 24) % 32 < 4)
                c = 100;
            // The house on the pier: wall, roof, the doorway the door object covers.
            if (x >= 48 && x < 144 && y >= 44 && y < 84)
                c = (x / 4 + y / 4) % 2 ? 110 : 111;
            if (y >= 28 && y < 44 && x >= 40 + (44 - y) && x < 152 - (44 - y))
                c = 112;
            if (x >= 80 && x < 104 && y >= 52 && y < 84)
                c = 113;
            p.pixels.push_back(std::uint8_t(c));
        }
    return p;
}

// The door over the doorway: planks when shut; when open, the panel swung to
// one side and the room's dark doorway showing through.
room_fixture::picture door(bool open)
{
    room_fixture::picture p{24, 32, {}};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            int c = 101 + (x / 6) % 2;
            if (y == 6 || y == 24)
                c = 114;   // iron bands
            if (open)
                c = x < 6 ? 102 : harbour_transparent;
            p.pixels.push_back(std::uint8_t(c));
        }
    return p;
}

room_fixture::picture barrel()
{
    room_fixture::picture p{16, 16, {}};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const int dx = 2 * x - 15, dy = 2 * y - 15;
            int c = harbour_transparent;
            if (dx * dx * 10 / 9 + dy * dy < 240)
                c = (y == 3 || y == 12) ? 114 : 100 + (x / 4) % 3;
            p.pixels.push_back(std::uint8_t(c));
        }
    return p;
}

void add_cave_colours(std::vector<color> &p)
{
    for (int i = 0; i < 24; ++i)   // rock, dark to light
        p[std::size_t(64 + i)] = {std::uint8_t(25 + i * 5), std::uint8_t(20 + i * 4), std::uint8_t(30 + i * 5)};
    for (int i = 0; i < 8; ++i)   // water
        p[std::size_t(96 + i)] = {std::uint8_t(10 + i * 4), std::uint8_t(40 + i * 10), std::uint8_t(60 + i * 12)};
    p[110] = {255, 220, 80};   // flame
    p[111] = {250, 140, 30};
    p[112] = {90, 60, 40};   // torch
}

room_fixture::picture cave_background()
{
    room_fixture::picture p{160, 96, {}};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            // A vault: rock lighter towards the middle, a pool at the bottom.
            const int dx = x - 80, dy = y - 70;
            const int d = (dx * dx) / 4 + dy * dy;
            int c = 64 + std::min(23, std::max(0, 23 - d / 90) + ((x * 7 + y * 13) % 11 == 0 ? 1 : 0));
            if (y >= 80)
                c = 96 + std::min(7, (y - 80) / 2 + ((x / 6) % 3 == 0 ? 1 : 0));
            p.pixels.push_back(std::uint8_t(std::min(c, 103)));
        }
    return p;
}

room_fixture::picture torch(int flame)
{
    room_fixture::picture p{8, 24, {}};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            int c = cave_transparent;
            if (y >= 12 && x >= 3 && x < 5)
                c = 112;
            const int tip = flame == 0 ? 2 : 5;
            if (y >= tip && y < 12 && std::abs(2 * x - 7) < (y - tip + 2))
                c = (y - tip) < 3 ? 110 : 111;
            p.pixels.push_back(std::uint8_t(c));
        }
    return p;
}

// ---- room 2: no palette of its own ----

// A striped flag on a pole, its cloth rising and falling with `phase`.
picture flag(int phase)
{
    const int width = 26, height = 40;
    std::vector<std::string> art(std::size_t(height), std::string(std::size_t(width), '.'));
    for (int y = 0; y < height; ++y)
        art[std::size_t(y)][0] = art[std::size_t(y)][1] = 'g';
    for (int x = 2; x < width; ++x) {
        const int wave = int(std::lround(2.0 * std::sin((x + phase * 3) * 0.5)));
        for (int y = 0; y < 15; ++y) {
            const int at = 3 + y + wave;
            art[std::size_t(at)][std::size_t(x)] = y < 5 ? 'e' : (y < 10 ? 'w' : 'o');
        }
    }
    return from_rows(art, {{'.', 0}, {'g', 8}, {'e', 5}, {'w', 4}, {'o', 6}}, 2);
}

lec::bytes flag_costume()
{
    costume_builder cb(false, false, 0x58, 16);
    std::vector<std::size_t> frames;
    for (int phase = 0; phase < 4; ++phase)
        frames.push_back(add(cb, flag(phase), -2, -80));
    cb.layout_tables({frames});
    cb.set_commands({0, 1, 2, 3});
    add_chore(cb, 3, {{0, 0, 3}});
    return cb.payload();
}

lec::bytes demo_charset()
{
    using charset_fixture::glyph_art;
    const std::vector<glyph_art> glyphs = {
        {0x20, {}, 0, 0, 4},
        {'!', {"..1..", "..1..", "..1..", "..1..", "..1..", ".....", "..1.."}},
        {'?', {".111.", "1...1", "....1", "..11.", "..1..", ".....", "..1.."}},
        {'A', {".111.", "1...1", "1...1", "11111", "1...1", "1...1", "1...1"}},
        {'B', {"1111.", "1...1", "1...1", "1111.", "1...1", "1...1", "1111."}},
        {'C', {".111.", "1...1", "1....", "1....", "1....", "1...1", ".111."}},
        {'H', {"1...1", "1...1", "1...1", "11111", "1...1", "1...1", "1...1"}},
        {'I', {".111.", "..1..", "..1..", "..1..", "..1..", "..1..", ".111."}},
        {'O', {".111.", "1...1", "1...1", "1...1", "1...1", "1...1", ".111."}},
        {'S', {".1111", "1....", "1....", ".111.", "....1", "....1", "1111."}},
    };
    return charset_fixture::char_block(1, 8, glyphs, {64});
}

// Texts with an escape each ({newline}, {int:5}) and plain lines to translate.
const lec::script_ops demo_ops{false};

lec::bytes harbour_entry()
{
    return lec::block("ENCD", lec::cat({demo_ops.say("Hello, sailor!"), demo_ops.stop()}));
}

lec::bytes harbour_local()
{
    return lec::lscr(200, lec::cat({demo_ops.say("The tide is in.\xFF\x01The boat sails at dawn."), demo_ops.stop()}));
}

lec::bytes door_code()
{
    return lec::obcd(1, {{1, 0}}, lec::cat({demo_ops.say("It is stuck."), demo_ops.stop()}), "door");
}

lec::bytes global_script()
{
    // The escape's operand holds a 00, so the text's length is the array's.
    static constexpr char coins[] = "You have \xFF\x04\x05\x00 coins.";
    return lec::scrp(lec::cat({demo_ops.say(std::string_view(coins, sizeof coins - 1)), demo_ops.stop()}));
}

std::string index_path_for(const std::string &lec)
{
    const std::size_t slash = lec.rfind('/');
    const std::size_t dot = lec.rfind('.');
    return (dot == std::string::npos || (slash != std::string::npos && dot < slash) ? lec : lec.substr(0, dot)) +
           ".000";
}

}   // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_lec <output.lec>\n");
        return 2;
    }
    using namespace lec;
    using namespace room_fixture;
    try {
        std::vector<color> harbour = harbour_palette(), cave = cave_palette();
        add_harbour_colours(harbour);
        add_cave_colours(cave);
        const room_fixture::picture open_door = door(true), shut_door = door(false);
        bytes plain = with_room_positions(lec_file({
            lflf(
                room({rmhd(320, 144, 2), clut(palette_bytes(harbour)), trns(harbour_transparent),
                      rmim(smap(harbour_background(), {18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 28, 28, 28, 28, 28, 28,
                                                       28, 28, 28, 28, 68, 68, 68, 68, 68, 68, 68, 68, 68, 68, 108}),
                           1),
                      obim(1, 80, 52, 24, 32, {smap(shut_door, {48}), smap(open_door, {128})}),
                      obim(2, 168, 68, 16, 16, {smap(barrel(), {38})}), harbour_entry(), harbour_local(), door_code()}),
                {cost(sailor_costume()), cost(empty_costume()), block("SOUN", raw("waves")), cost(ball_costume()),
                 demo_charset(), global_script()}),
            lflf(room({rmhd(160, 96, 1), pals(apal(palette_bytes(cave))), trns(cave_transparent),
                       rmim(smap(cave_background(), {17, 17, 17, 17, 17, 17, 67, 67, 67, 67, 67, 67, 67, 107})),
                       obim(3, 120, 30, 8, 24, {smap(torch(0), {87}), smap(torch(1), {87})})}),
                 {cost(blob_costume())}),
            lflf(room({block("RMHD", raw("hill"))}), {cost(flag_costume())}),
        }));
        const bytes index = index_for(plain);
        write_file(argv[1], xor_coded(plain));
        write_file(index_path_for(argv[1]), xor_coded(index));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "make_demo_lec: %s\n", e.what());
        return 1;
    }
    return 0;
}
