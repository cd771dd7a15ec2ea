// Writes the LEC file that the browser's end-to-end test drives, and next to
// it the pixels every image must have once saved, one text file per image in
// the form pcx_dump prints.
//
//   make_browse_fixture <directory>
//     <directory>/browse.lec
//     <directory>/expected/c<costume>_t<table>_i<slot>.txt
//     <directory>/screen.txt   "x y rrggbb" for window pixels of the first view
//     <directory>/no_images.lec, no_costumes.lec   nothing to show
//     <directory>/too_large.lec   one costume whose pictures pass the limit
//     <directory>/anim.lec   an animated costume and a second room palette
//     <directory>/expected_anim/c0_t0_i0.txt   its first picture in the second palette
//     <directory>/anim_swatch.txt   "x y own other": swatch 1 in both palettes
//
// Costumes (numbers as the browser shows them):
//   0  room 0 (CLUT), MI2, no images: passed over at the start
//   1  room 0 (CLUT), MI2 16 colours: table 0 = [A, empty, B], table 2 = [C]
//   2  room 1 (PALS/APAL), DOTT 32 colours: table 0 = [D, E], table 1 = [E, F]
//      (two slots name picture E: it is decoded once and saved under both names)
//   3  room 2 (no palette), MI2 16 colours: table 0 = [G], coloured by room 1's palette
#include "costume_builder.h"
#include "lec_builder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace costume_fixture;

namespace {

struct image_def {
    int width, height, x, y;
    std::vector<int> pixels;   // costume colours, column-major
};

struct expected_image {
    std::string name;
    image_def image;
    const std::vector<std::uint8_t> *map;
    const std::vector<color> *palette;
};

std::vector<color> make_palette(int seed)
{
    std::vector<color> p(256);
    for (int i = 0; i < 256; ++i)
        p[i] = color{std::uint8_t((i * 3 + seed) & 0xFF), std::uint8_t((i * 5 + 2 * seed) & 0xFF),
                     std::uint8_t((255 - i + seed) & 0xFF)};
    return p;
}

// A picture with a different colour in almost every pixel, so that a pixel in
// the wrong place shows.
image_def pattern(int width, int height, int x, int y, int first, int colors)
{
    image_def img{width, height, x, y, {}};
    for (int k = 0; k < width * height; ++k)
        img.pixels.push_back((first + k + k / 3) % colors);
    return img;
}

std::size_t add(costume_builder &cb, const image_def &img)
{
    return cb.add_image(std::uint16_t(img.width), std::uint16_t(img.height), std::int16_t(img.x), std::int16_t(img.y),
                        encode_columns(img.pixels, cb.colors32()));
}

void write_expected(const std::filesystem::path &dir, const expected_image &e)
{
    std::ofstream out(dir / (e.name + ".txt"));
    out << e.image.width << ' ' << e.image.height << '\n';
    for (int row = 0; row < e.image.height; ++row) {
        for (int col = 0; col < e.image.width; ++col) {
            const int m = e.image.pixels[std::size_t(col * e.image.height + row)];
            const color c = (*e.palette)[(*e.map)[std::size_t(m)]];
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02x%02x%02x", c.r, c.g, c.b);
            out << (col ? " " : "") << hex;
        }
        out << '\n';
    }
}

}   // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_browse_fixture <directory>\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir / "expected");

    const std::vector<color> clut_colors = make_palette(11);
    const std::vector<color> apal_colors = make_palette(70);

    // Costume 0: nothing to show.
    costume_builder c0(false, false);
    c0.layout_tables({});

    // Costume 1.
    costume_builder c1(false, false);
    std::vector<std::uint8_t> map1;
    for (int m = 0; m < 16; ++m)
        map1.push_back(std::uint8_t(16 + 7 * m));
    c1.set_color_map(map1);
    const image_def a = pattern(3, 4, 10, -20, 1, 16);
    const image_def b = pattern(5, 2, -30, 4, 5, 16);
    const image_def c = pattern(4, 6, 0, 0, 9, 16);
    const std::size_t a_at = add(c1, a), b_at = add(c1, b), c_at = add(c1, c);
    c1.layout_tables({{a_at, 0, b_at}, {}, {c_at}});

    // Costume 2, DOTT with 32 colours.
    costume_builder c2(true, true);
    std::vector<std::uint8_t> map2;
    for (int m = 0; m < 32; ++m)
        map2.push_back(std::uint8_t(200 - 5 * m));
    c2.set_color_map(map2);
    const image_def d = pattern(6, 5, -3, -3, 2, 32);
    const image_def e = pattern(2, 7, 4, 1, 20, 32);
    const image_def f = pattern(1, 3, -1, 2, 31, 32);
    const std::size_t d_at = add(c2, d), e_at = add(c2, e), f_at = add(c2, f);
    c2.layout_tables({{d_at, e_at}, {e_at, f_at}});

    // Costume 3, in a room without a palette.
    costume_builder c3(false, false);
    std::vector<std::uint8_t> map3;
    for (int m = 0; m < 16; ++m)
        map3.push_back(std::uint8_t(3 + 11 * m));
    c3.set_color_map(map3);
    const image_def g = pattern(3, 3, 2, 2, 4, 16);
    c3.layout_tables({{add(c3, g)}});

    using namespace lec;
    const bytes file = xor_coded(lec_file({
        lflf(room({block("RMHD", raw("header")), clut(palette_bytes(clut_colors))}),
             {cost(c0.payload()), block("SOUN", raw("noise")), cost(c1.payload())}),
        lflf(room({pals(apal(palette_bytes(apal_colors)))}), {cost(c2.payload())}),
        lflf(room({block("RMHD", raw("header"))}), {cost(c3.payload())}),
    }));
    write_file((dir / "browse.lec").string(), file);

    // Files the browser cannot show anything of.
    write_file((dir / "no_images.lec").string(),
               xor_coded(lec_file({lflf(room({clut()}), {cost(c0.payload()), cost(c0.payload())}),
                                   lflf(room(), {cost(c0.payload())})})));
    write_file((dir / "no_costumes.lec").string(), xor_coded(lec_file({lflf(room({clut()}))})));

    // Sixteen distinct 4096 x 4096 pictures sharing one run of data: 512 MB
    // of bitmaps even in 16-bit colour.
    costume_builder big(false, false);
    big.reserve_tables({16});
    const std::vector<costume_builder::picture_size> sizes(16, {4096, 4096});
    const auto offsets = big.add_overlapping_images(sizes, one_colour(1, 4096 * 4096, false));
    for (int i = 0; i < 16; ++i)
        big.set_slot(0, i, offsets[std::size_t(i)]);
    write_file((dir / "too_large.lec").string(), xor_coded(lec_file({lflf(room({clut()}), {cost(big.payload())})})));

    const std::vector<expected_image> expected = {
        {"c1_t0_i0", a, &map1, &clut_colors}, {"c1_t0_i2", b, &map1, &clut_colors},
        {"c1_t2_i0", c, &map1, &clut_colors}, {"c2_t0_i0", d, &map2, &apal_colors},
        {"c2_t0_i1", e, &map2, &apal_colors}, {"c2_t1_i0", e, &map2, &apal_colors},
        {"c2_t1_i1", f, &map2, &apal_colors}, {"c3_t0_i0", g, &map3, &apal_colors},
    };
    for (const auto &x : expected)
        write_expected(dir / "expected", x);

    // The animation view's file: room 0 (CLUT) holds costume 0, whose walk
    // west and east shows pictures 0 1 2 1 of limb 0 round and round; room 1
    // has a palette of other colours and no costume, for P.
    {
        costume_builder walker(false, false, 0x58, 12);
        std::vector<std::uint8_t> map;
        for (int m = 0; m < 16; ++m)
            map.push_back(std::uint8_t(40 + 9 * m));
        walker.set_color_map(map);
        std::vector<image_def> steps = {pattern(24, 40, -12, -40, 1, 16), pattern(24, 40, -10, -40, 6, 16),
                                        pattern(24, 40, -8, -40, 11, 16)};
        std::vector<std::size_t> list;
        for (const image_def &img : steps)
            list.push_back(add(walker, img));
        walker.layout_tables({list});
        walker.set_commands({0, 1, 2, 1});
        walker.add_record(8, {{0, 0, 3, false}});
        walker.add_record(9, {{0, 0, 3, false}});
        const std::vector<color> other_colors = make_palette(150);
        write_file((dir / "anim.lec").string(),
                   xor_coded(lec_file({lflf(room({clut(palette_bytes(clut_colors))}), {cost(walker.payload())}),
                                       lflf(room({clut(palette_bytes(other_colors))}))})));
        std::filesystem::create_directories(dir / "expected_anim");
        write_expected(dir / "expected_anim", {"c0_t0_i0", steps[0], &map, &other_colors});
        // Swatch 1 in the window, in the costume's own colours and in room 1's.
        std::ofstream swatch(dir / "anim_swatch.txt");
        char line[64];
        const color own = clut_colors[map[1]], other = other_colors[map[1]];
        std::snprintf(line, sizeof line, "%d %d %02x%02x%02x %02x%02x%02x\n", 24 + 16, 441, own.r, own.g, own.b,
                      other.r, other.g, other.b);
        swatch << line;
    }

    // The first view (costume 1, table 0, slot 0) in the 640x480 window: the
    // 320x200 view doubled across and stretched by 2.4 down.
    std::ofstream screen(dir / "screen.txt");
    auto point = [&](int x, int y, color at) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02x%02x%02x", at.r, at.g, at.b);
        screen << x << ' ' << y << ' ' << hex << '\n';
    };
    const color white{255, 255, 255}, black{0, 0, 0};
    point(320, 288, white);   // the lines cross at the reference point (160, 120)
    point(0, 289, white);
    point(639, 289, white);
    point(321, 0, white);
    point(321, 479, white);
    point(300, 300, black);
    for (int m : {0, 1, 15})   // swatch m spans x 8 + 8m .. 15 + 8m, y 180 .. 188
        point(24 + 16 * m, 441, clut_colors[map1[std::size_t(m)]]);
    point(24 + 16 * 16, 441, black);   // 16 colours: no 17th swatch
    // Image A's top-left pixel lies at (160 + 10, 120 - 20) in the view.
    point(341, 241, clut_colors[map1[std::size_t(a.pixels[0])]]);
    return 0;
}
