// pakvel-export as a user runs it: the program on LEC files built here and
// by the fixture tools, its PNG files read back by Pillow and compared with
// the pictures the costumes were built from and with the browser's PCX files.
#include "pakvel.h"

#include "export.h"
#include "manifest.h"

#include "costume_builder.h"
#include "decoder_state.h"
#include "export_program.h"
#include "lec_builder.h"
#include "pcx_reader.h"
#include "pillow.h"
#include "process.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace costume_fixture;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// ---- a LEC file whose every picture is known ----

// A picture as costume colour numbers, column-major as the run data has them.
struct picture_def {
    int width, height, x, y;
    std::vector<int> pixels;
    int number_at(int px, int py) const { return pixels[std::size_t(px) * std::size_t(height) + std::size_t(py)]; }
};

// Colours that change from pixel to pixel, colour 0 among them.
picture_def pattern(int width, int height, int x, int y, int first, int colors)
{
    picture_def p{width, height, x, y, {}};
    for (int k = 0; k < width * height; ++k)
        p.pixels.push_back((first + k * 7 + k / 3) % colors);
    return p;
}

std::size_t add_picture(costume_builder &cb, const picture_def &p)
{
    return cb.add_image(std::uint16_t(p.width), std::uint16_t(p.height), std::int16_t(p.x), std::int16_t(p.y),
                        encode_columns(p.pixels, cb.colors32()));
}

std::vector<color> make_palette(int seed)
{
    std::vector<color> p(256);
    for (int i = 0; i < 256; ++i)
        p[std::size_t(i)] = color{std::uint8_t((i * 3 + seed) & 0xFF), std::uint8_t((i * 5 + 2 * seed) & 0xFF),
                                  std::uint8_t((255 - i + seed) & 0xFF)};
    return p;
}

struct expected_picture {
    std::string name;   // without the extension
    int costume, table, image;
    picture_def picture;
    std::vector<color> colors;   // the costume's colours by number
    const char *mode;
    int color_count;
};

std::vector<color> costume_colors_of(const std::vector<color> &palette, const std::vector<std::uint8_t> &map)
{
    std::vector<color> out;
    for (std::uint8_t index : map)
        out.push_back(palette[index]);
    return out;
}

// Costumes, numbered as the browser numbers them:
//   0  room 0 (CLUT), MI2 16 colours, colour 1 on the same palette entry as
//      colour 0: table 0 = [A, empty, B], table 2 = [A]
//   1  room 0, no images
//   2  room 0, DOTT 32 colours: table 0 = [C], table 1 = [D, C]
//   3  room 1 (no palette), MI2 16 colours in room 0's colours: table 0 = [E]
//   4  room 2 (PALS/APAL), 120 distinct pictures of 1 x 65535: refused as too large
//   5  room 2, DOTT 16 colours: table 0 = [F]
struct export_fixture {
    lec::bytes file;
    std::vector<expected_picture> pictures;
};

export_fixture build_export_fixture()
{
    export_fixture fx;
    const std::vector<color> palette0 = make_palette(11), palette2 = make_palette(77);

    std::vector<std::uint8_t> map0(16), map2(32), map3(16), map5(16);
    for (int m = 0; m < 16; ++m)
        map0[std::size_t(m)] = std::uint8_t(m == 1 ? 7 : 7 + 3 * m);   // colours 0 and 1 both on entry 7
    for (int m = 0; m < 32; ++m)
        map2[std::size_t(m)] = std::uint8_t(100 + m);
    for (int m = 0; m < 16; ++m)
        map3[std::size_t(m)] = std::uint8_t(40 + m);
    for (int m = 0; m < 16; ++m)
        map5[std::size_t(m)] = std::uint8_t(200 + m);

    // Odd widths: 16-colour rows are packed two pixels to a byte.
    const picture_def a{3, 2, -1, -2, {0, 1, 1, 0, 2, 15}}, b = pattern(5, 4, 7, -9, 3, 16);
    costume_builder c0(false, false);
    c0.set_color_map(map0);
    const std::size_t at_a = add_picture(c0, a), at_b = add_picture(c0, b);
    c0.layout_tables({{at_a, 0, at_b}, {}, {at_a}});

    costume_builder c1(false, false);
    c1.layout_tables({});

    const picture_def c = pattern(4, 3, -2, -3, 5, 32), d = pattern(1, 7, 0, -7, 0, 32);
    costume_builder c2(true, true);
    c2.set_color_map(map2);
    const std::size_t at_c = add_picture(c2, c), at_d = add_picture(c2, d);
    c2.layout_tables({{at_c}, {at_d, at_c}});

    const picture_def e = pattern(2, 2, 0, 0, 1, 16);
    costume_builder c3(false, false);
    c3.set_color_map(map3);
    c3.layout_tables({{add_picture(c3, e)}});

    costume_builder c4(false, false);
    c4.reserve_tables({120});
    const auto tall = c4.add_overlapping_images(std::vector<costume_builder::picture_size>(120, {1, 65535}),
                                                one_colour(3, 65535, false));
    for (int i = 0; i < 120; ++i)
        c4.set_slot(0, i, tall[std::size_t(i)]);

    const picture_def f = pattern(6, 1, 3, 3, 0, 16);
    costume_builder c5(true, false);
    c5.set_color_map(map5);
    c5.layout_tables({{add_picture(c5, f)}});

    using namespace lec;
    fx.file = xor_coded(lec_file({
        lflf(room({clut(palette_bytes(palette0))}),
             {cost(c0.payload()), cost(c1.payload()), block("SOUN", raw("noise")), cost(c2.payload())}),
        lflf(room({block("RMHD", raw("dark"))}), {cost(c3.payload())}),
        lflf(room({pals(apal(palette_bytes(palette2)))}), {cost(c4.payload()), cost(c5.payload())}),
    }));

    const auto colors0 = costume_colors_of(palette0, map0), colors2 = costume_colors_of(palette0, map2),
               colors3 = costume_colors_of(palette0, map3), colors5 = costume_colors_of(palette2, map5);
    fx.pictures = {
        {"c0_t0_i0", 0, 0, 0, a, colors0, "MI2", 16},  {"c0_t0_i2", 0, 0, 2, b, colors0, "MI2", 16},
        {"c0_t2_i0", 0, 2, 0, a, colors0, "MI2", 16},  {"c2_t0_i0", 2, 0, 0, c, colors2, "DOTT", 32},
        {"c2_t1_i0", 2, 1, 0, d, colors2, "DOTT", 32}, {"c2_t1_i1", 2, 1, 1, c, colors2, "DOTT", 32},
        {"c3_t0_i0", 3, 0, 0, e, colors3, "MI2", 16},  {"c5_t0_i0", 5, 0, 0, f, colors5, "DOTT", 16},
    };
    return fx;
}

const std::string too_large_message =
    "pakvel-export: costume 4: This costume is too large: its pictures would take 68 MB, at most 64 MB are allowed\n";

// The fixture exported once for all the tests that only look at the result.
class ExportedFixture : public exported_once<ExportedFixture, export_fixture> {
protected:
    static void SetUpTestSuite() { export_once(build_export_fixture(), "game.lec"); }
};

TEST_F(ExportedFixture, RefusedCostumeIsReportedAndTheOthersAreWritten)
{
    EXPECT_EQ(result->exit_code, 1);
    EXPECT_EQ(result->err, too_large_message);
    EXPECT_EQ(result->out, "8 images, 4 sheets and 0 animations of 6 costumes written to " + out().string() +
                               " (1 costumes refused)\n");

    std::vector<std::string> want = {"manifest.json", "c0_sheet.png", "c2_sheet.png", "c3_sheet.png", "c5_sheet.png"};
    for (const auto &p : fixture->pictures)
        want.push_back(p.name + ".png");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(files_in(out()), want);
}

TEST_F(ExportedFixture, PicturesHaveTheCostumeColoursAndOnlyColourZeroIsTransparent)
{
    std::vector<std::string> paths;
    for (const auto &p : fixture->pictures)
        paths.push_back((out() / (p.name + ".png")).string());
    std::string errors;
    const auto read = pillow::read(paths, errors);
    ASSERT_EQ(read.size(), paths.size()) << errors;

    for (const auto &p : fixture->pictures) {
        SCOPED_TRACE(p.name);
        const pillow::picture &png = read.at((out() / (p.name + ".png")).string());
        EXPECT_EQ(png.format, "PNG");
        EXPECT_EQ(png.mode, "P");   // indexed, the costume's colours as the palette
        ASSERT_EQ(png.width, p.picture.width);
        ASSERT_EQ(png.height, p.picture.height);
        for (int y = 0; y < png.height; ++y)
            for (int x = 0; x < png.width; ++x) {
                const int number = p.picture.number_at(x, y);
                const color want = p.colors[std::size_t(number)];
                ASSERT_EQ(png.r(x, y), want.r) << x << "," << y;
                ASSERT_EQ(png.g(x, y), want.g) << x << "," << y;
                ASSERT_EQ(png.b(x, y), want.b) << x << "," << y;
                // Costume 0 paints colour 1 with colour 0's RGB: only the
                // number decides.
                ASSERT_EQ(png.a(x, y), number == 0 ? 0 : 255) << x << "," << y << " colour " << number;
            }
    }
}

TEST_F(ExportedFixture, SheetsPutEachTableInARowWhereTheManifestSays)
{
    const json manifest = json::parse(read_text(out() / "manifest.json"));
    std::vector<std::string> paths;
    for (const auto &image : manifest["images"]) {
        paths.push_back((out() / image["file"].get<std::string>()).string());
        paths.push_back((out() / image["sheet"].get<std::string>()).string());
    }
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    std::string errors;
    const auto read = pillow::read(paths, errors);
    ASSERT_EQ(read.size(), paths.size()) << errors;

    // The layouts, worked out by hand: costume 0 has A (3x2) and B (5x4) in
    // the row of table 0 and A in the row of table 2; costume 2 has C (4x3)
    // above D (1x7) and C.
    const std::map<std::string, std::pair<int, int>> placed = {
        {"c0_t0_i0.png", {0, 0}}, {"c0_t0_i2.png", {3, 0}}, {"c0_t2_i0.png", {0, 4}}, {"c2_t0_i0.png", {0, 0}},
        {"c2_t1_i0.png", {0, 3}}, {"c2_t1_i1.png", {1, 3}}, {"c3_t0_i0.png", {0, 0}}, {"c5_t0_i0.png", {0, 0}},
    };
    const std::map<std::string, std::pair<int, int>> sheet_sizes = {
        {"c0_sheet.png", {8, 6}}, {"c2_sheet.png", {5, 10}}, {"c3_sheet.png", {2, 2}}, {"c5_sheet.png", {6, 1}}};

    std::map<std::string, std::vector<bool>> covered;
    for (const auto &image : manifest["images"]) {
        const std::string file = image["file"], sheet_file = image["sheet"];
        SCOPED_TRACE(file);
        const int sx = image["sheet_x"], sy = image["sheet_y"];
        EXPECT_EQ(std::make_pair(sx, sy), placed.at(file));
        const pillow::picture &pic = read.at((out() / file).string());
        const pillow::picture &sheet = read.at((out() / sheet_file).string());
        EXPECT_EQ(std::make_pair(sheet.width, sheet.height), sheet_sizes.at(sheet_file));
        auto &mask = covered[sheet_file];
        mask.resize(std::size_t(sheet.width) * std::size_t(sheet.height));
        for (int y = 0; y < pic.height; ++y)
            for (int x = 0; x < pic.width; ++x) {
                ASSERT_LT(sx + x, sheet.width);
                ASSERT_LT(sy + y, sheet.height);
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ(sheet.rgba[sheet.at(sx + x, sy + y) + std::size_t(k)],
                              pic.rgba[pic.at(x, y) + std::size_t(k)])
                        << x << "," << y;
                mask[std::size_t(sy + y) * std::size_t(sheet.width) + std::size_t(sx + x)] = true;
            }
    }
    // Between and beside the pictures the sheet is see-through.
    for (const auto &[sheet_file, mask] : covered) {
        const pillow::picture &sheet = read.at((out() / sheet_file).string());
        for (int y = 0; y < sheet.height; ++y)
            for (int x = 0; x < sheet.width; ++x)
                if (!mask[std::size_t(y) * std::size_t(sheet.width) + std::size_t(x)]) {
                    ASSERT_EQ(sheet.a(x, y), 0) << sheet_file << " " << x << "," << y;
                }
    }
}

TEST_F(ExportedFixture, ManifestListsEveryPictureWithItsNumbers)
{
    const std::string text = read_text(out() / "manifest.json");
    // Laid out as a JSON pretty-printer with an indent of two lays it out.
    EXPECT_EQ(text, nlohmann::ordered_json::parse(text).dump(2) + "\n");
    const json manifest = json::parse(text);
    EXPECT_EQ(manifest["file"], "game.lec");
    EXPECT_EQ(manifest["costume_count"], 6);

    const json &images = manifest["images"];
    ASSERT_EQ(images.size(), fixture->pictures.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const expected_picture &p = fixture->pictures[i];
        SCOPED_TRACE(p.name);
        const json &m = images[i];
        EXPECT_EQ(m["file"], p.name + ".png");
        EXPECT_EQ(m["costume"], p.costume);
        EXPECT_EQ(m["table"], p.table);
        EXPECT_EQ(m["image"], p.image);
        EXPECT_EQ(m["width"], p.picture.width);
        EXPECT_EQ(m["height"], p.picture.height);
        EXPECT_EQ(m["x"], p.picture.x);
        EXPECT_EQ(m["y"], p.picture.y);
        EXPECT_EQ(m["mode"], p.mode);
        EXPECT_EQ(m["colors"], p.color_count);
        EXPECT_EQ(m["sheet"], "c" + std::to_string(p.costume) + "_sheet.png");
    }

    const json &costumes = manifest["costumes"];
    ASSERT_EQ(costumes.size(), 6u);
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(costumes[std::size_t(c)]["costume"], c);
    EXPECT_EQ(costumes[0]["images"], 3);
    EXPECT_EQ(costumes[0]["palette"][0], costumes[0]["palette"][1]);   // colours 0 and 1 share an entry
    EXPECT_EQ(costumes[1]["images"], 0);
    EXPECT_TRUE(costumes[1]["sheet"].is_null());
    EXPECT_EQ(costumes[2]["sheet"], "c2_sheet.png");
    EXPECT_EQ(costumes[2]["sheet_width"], 5);
    EXPECT_EQ(costumes[2]["sheet_height"], 10);
    EXPECT_EQ(costumes[2]["palette"].size(), 32u);
    EXPECT_EQ(costumes[4]["error"],
              "This costume is too large: its pictures would take 68 MB, at most 64 MB are allowed");
    EXPECT_FALSE(costumes[4].contains("sheet"));
    EXPECT_FALSE(costumes[5].contains("error"));
}

// ---- the same pictures as the browser's PCX files ----

// The browser's F12 on every costume, paging forward from the first: the
// decoder in 32-bit screen colours, PCX files written into `dir`.
class BrowserPcx : protected decoder_state {
public:
    // Names (without extension) of every file written, with its pixels.
    std::map<std::string, pcx::picture> save_all(const std::string &lec, const fs::path &dir)
    {
        start_decoding(32);
        std::map<std::string, pcx::picture> saved;
        const fs::path before = fs::current_path();
        fs::current_path(dir);
        if (load_lec_file(ripper, lec.c_str())) {
            for (int c = 0; c < ripper.costume_count; ++c) {
                const costume_entry &entry = ripper.costume_list[c];
                if (!decode_palette(ripper, entry.palette) || !decode_costume(ripper, entry.costume))
                    continue;   // refused: the browser shows the message and writes nothing
                std::string failed;
                EXPECT_TRUE(save_costume_pcx(ripper, c, failed)) << failed;
                destroy_costume_bitmaps(ripper);
            }
        }
        fs::current_path(before);
        for (const std::string &name : files_in(dir)) {
            pcx::picture p;
            std::string error;
            EXPECT_TRUE(pcx::read_file((dir / name).string(), p, error)) << name << ": " << error;
            saved[fs::path(name).stem().string()] = p;
        }
        stop_decoding();
        return saved;
    }
};

TEST(ExportAgainstBrowser, EveryPictureEqualsTheBrowsersPcxFile)
{
    temp_dir dir;
    lec::write_file(dir.file("export.lec"), build_export_fixture().file);
    ASSERT_EQ(process::run(PAKVEL_MAKE_DEMO_LEC, {dir.file("demo.lec")}).exit_code, 0);
    ASSERT_EQ(process::run(PAKVEL_MAKE_TEST_LEC, {dir.file("test.lec")}).exit_code, 0);

    const struct {
        const char *lec;
        int exit_code;
        std::size_t pictures;
    } cases[] = {{"export.lec", 1, 8}, {"demo.lec", 0, 18}, {"test.lec", 0, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lec);
        const fs::path out = dir.path() / (std::string(c.lec) + ".png"),
                       pcx_dir = dir.path() / (std::string(c.lec) + ".pcx");
        fs::create_directory(pcx_dir);
        const process::result r = run_export_program({dir.file(c.lec), out.string()});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;

        const auto saved = BrowserPcx().save_all(dir.file(c.lec), pcx_dir);
        ASSERT_EQ(saved.size(), c.pictures);
        std::vector<std::string> paths, pngs;
        for (const std::string &name : files_in(out))
            if (name.find("_t") != std::string::npos && fs::path(name).extension() == ".png")
                pngs.push_back(fs::path(name).stem().string());
        std::vector<std::string> pcx_names;
        for (const auto &[name, p] : saved) {
            pcx_names.push_back(name);
            paths.push_back((out / (name + ".png")).string());
        }
        EXPECT_EQ(pngs, pcx_names);   // the same pictures under the same names

        std::string errors;
        const auto read = pillow::read(paths, errors);
        ASSERT_EQ(read.size(), paths.size()) << errors;
        for (const auto &[name, p] : saved) {
            SCOPED_TRACE(name);
            const pillow::picture &png = read.at((out / (name + ".png")).string());
            ASSERT_EQ(png.width, p.width);
            ASSERT_EQ(png.height, p.height);
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x) {
                    const pcx::rgb got{png.r(x, y), png.g(x, y), png.b(x, y)};
                    ASSERT_EQ(got, p.at(x, y)) << x << "," << y;
                }
        }
    }
}

// ---- the manifest ----

// The manifest is written straight to text; it must read as the document a
// JSON library makes of the same values, strings that need escaping or are
// not UTF-8 included, empty lists too.
TEST(ExportManifest, TextIsWhatAJsonLibraryWritesForTheSameValues)
{
    using ordered = nlohmann::ordered_json;
    const std::string awkward = "a \"b\" \\ c\td\x01 \xc3\xa9 \xff.lec";
    const auto library = [](const ordered &document) {
        return document.dump(2, ' ', false, ordered::error_handler_t::replace) + "\n";
    };

    ordered empty = {
        {"file", awkward}, {"costume_count", 0}, {"costumes", ordered::array()}, {"images", ordered::array()}};
    EXPECT_EQ(manifest_text(awkward, 0, {}, {}), library(empty));

    manifest_costume refused;
    refused.costume = 0;
    refused.error = "This costume is too large: \"x\"\n\xfe";
    manifest_costume drawn;
    drawn.costume = 1;
    drawn.decoded = true;
    drawn.mode = "DOTT";
    drawn.colors = 2;
    drawn.palette = {rgb8{0, 0, 0}, rgb8{255, 16, 1}};
    drawn.images = 1;
    drawn.sheet = "c1_sheet.png";
    drawn.sheet_width = 3;
    drawn.sheet_height = 4;
    manifest_costume sheetless = drawn;
    sheetless.costume = 2;
    sheetless.images = 0;
    sheetless.sheet.reset();
    sheetless.error = "the sheet would take too much";
    const manifest_image image{1, 2, 3, 3, 4, -1, -4, "DOTT", 2, 0, 0};

    ordered document = {{"file", "g.lec"}, {"costume_count", 3}};
    document["costumes"] = ordered::array({ordered{{"costume", 0}, {"error", refused.error}},
                                           ordered{{"costume", 1},
                                                   {"mode", "DOTT"},
                                                   {"colors", 2},
                                                   {"palette", {"#000000", "#ff1001"}},
                                                   {"images", 1},
                                                   {"sheet", "c1_sheet.png"},
                                                   {"sheet_width", 3},
                                                   {"sheet_height", 4}},
                                           ordered{{"costume", 2},
                                                   {"mode", "DOTT"},
                                                   {"colors", 2},
                                                   {"palette", {"#000000", "#ff1001"}},
                                                   {"images", 0},
                                                   {"error", "the sheet would take too much"},
                                                   {"sheet", nullptr},
                                                   {"sheet_width", 3},
                                                   {"sheet_height", 4}}});
    document["images"] = ordered::array({ordered{{"file", "c1_t2_i3.png"},
                                                 {"costume", 1},
                                                 {"table", 2},
                                                 {"image", 3},
                                                 {"width", 3},
                                                 {"height", 4},
                                                 {"x", -1},
                                                 {"y", -4},
                                                 {"mode", "DOTT"},
                                                 {"colors", 2},
                                                 {"sheet", "c1_sheet.png"},
                                                 {"sheet_x", 0},
                                                 {"sheet_y", 0}}});
    EXPECT_EQ(manifest_text("g.lec", 3, {refused, drawn, sheetless}, {image}), library(document));
}

// ---- the PNG encoder ----

// Every bit depth the palette size leads to, widths that do and do not fill
// the last byte of a row, a row and a column alone; Pillow must read back
// every colour number, colour 0 alone transparent.
TEST(ExportPng, EveryDepthAndWidthReadsBackExactly)
{
    temp_dir dir;
    png_encoder encoder;
    struct written {
        int width, height;
        std::vector<rgb8> palette;
        std::vector<std::uint8_t> pixels;
    };
    std::map<std::string, written> files;
    for (const int colors : {2, 3, 4, 5, 16, 17, 32, 256})
        for (const auto &[width, height] : std::vector<std::pair<int, int>>{{1, 1}, {1, 9}, {7, 3}, {9, 4}, {33, 2}}) {
            written w{width, height, {}, {}};
            for (int m = 0; m < colors; ++m)   // distinct colours, so that RGB names the number
                w.palette.push_back(rgb8{std::uint8_t(m), std::uint8_t(255 - m), std::uint8_t(m * 7)});
            for (int i = 0; i < width * height; ++i)
                w.pixels.push_back(std::uint8_t((i * 5 + i / width) % colors));
            png_source source;
            source.width = width;
            source.height = height;
            source.pixels = w.pixels.data();
            std::vector<std::uint8_t> png;
            std::string error;
            ASSERT_TRUE((error = encoder.encode(source, w.palette, png).error).empty()) << error;
            const std::string path =
                dir.file(std::to_string(colors) + "_" + std::to_string(width) + "x" + std::to_string(height) + ".png");
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char *>(png.data()), std::streamsize(png.size()));
            files.emplace(path, std::move(w));
        }

    std::vector<std::string> paths;
    for (const auto &[path, w] : files)
        paths.push_back(path);
    std::string errors;
    const auto read = pillow::read(paths, errors);
    ASSERT_EQ(read.size(), paths.size()) << errors;
    for (const auto &[path, w] : files) {
        SCOPED_TRACE(path);
        const pillow::picture &png = read.at(path);
        EXPECT_EQ(png.mode, "P");
        ASSERT_EQ(png.width, w.width);
        ASSERT_EQ(png.height, w.height);
        for (int y = 0; y < w.height; ++y)
            for (int x = 0; x < w.width; ++x) {
                const rgb8 &want = w.palette[w.pixels[std::size_t(y * w.width + x)]];
                const bool background = w.pixels[std::size_t(y * w.width + x)] == 0;
                ASSERT_EQ((std::array<int, 4>{png.r(x, y), png.g(x, y), png.b(x, y), png.a(x, y)}),
                          (std::array<int, 4>{want.r, want.g, want.b, background ? 0 : 255}))
                    << x << "," << y;
            }
    }
}

TEST(ExportPng, PicturesThatCannotBeWrittenAreRefused)
{
    png_encoder encoder;
    const std::uint8_t pixel = 0;
    const struct {
        int width, height;
        std::size_t colors;
    } cases[] = {{0, 1, 16}, {1, 0, 16}, {-1, 1, 16}, {1, 1, 0}, {1, 1, 257}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.colors << " colours");
        png_source source;
        source.width = c.width;
        source.height = c.height;
        source.pixels = &pixel;
        std::vector<std::uint8_t> png{1, 2, 3};
        std::string error;
        EXPECT_FALSE((error = encoder.encode(source, std::vector<rgb8>(c.colors), png).error).empty());
        EXPECT_TRUE(png.empty());
        EXPECT_NE(error.find("cannot be written as PNG"), std::string::npos) << error;
    }
}

// ---- encoding on several threads ----

TEST(ExportThreads, PoolRunsEveryTaskOnceBeforeWaitReturns)
{
    // No helpers: each task at once. A pending limit below one task's
    // bytes: one task at a time, never a wait for room that cannot come.
    const struct {
        unsigned helpers;
        std::size_t max_pending;
    } pools[] = {{0, 1u << 20}, {3, 1u << 20}, {3, 1}};
    for (const auto &p : pools) {
        SCOPED_TRACE(testing::Message() << p.helpers << " helpers, " << p.max_pending << " bytes pending");
        task_pool pool(p.helpers, p.max_pending);
        for (const std::size_t count : {0u, 1u, 2u, 7u, 500u}) {
            for (int round = 0; round < 20; ++round) {
                std::vector<std::atomic<int>> runs(count);
                for (std::size_t i = 0; i < count; ++i)
                    pool.submit([&runs, i] { runs[i].fetch_add(1); }, 100);
                pool.wait();
                for (std::size_t i = 0; i < count; ++i)
                    ASSERT_EQ(runs[i].load(), 1) << "task " << i << " of " << count << " in round " << round;
            }
        }
    }
}

class ExportInProcess : public ::testing::Test, protected decoder_state {
protected:
    void SetUp() override { start_decoding(32); }
    void TearDown() override { stop_decoding(); }
};

TEST_F(ExportInProcess, FilesAreTheSameWithAndWithoutHelperThreads)
{
    temp_dir dir;
    lec::write_file(dir.file("export.lec"), build_export_fixture().file);
    ASSERT_EQ(process::run(PAKVEL_MAKE_DEMO_LEC, {dir.file("demo.lec")}).exit_code, 0);
    for (const char *lec : {"export.lec", "demo.lec"}) {
        SCOPED_TRACE(lec);
        std::map<std::string, std::string> files[2];
        for (int threads = 0; threads < 2; ++threads) {
            const outcome<lec_data> read = read_lec_file(dir.file(lec).c_str());
            ASSERT_TRUE(read.ok()) << read.error;
            const lec_data &file = read.value;
            export_settings settings;
            settings.threads = threads == 1;
            const fs::path out = dir.path() / (std::string(lec) + std::to_string(threads));
            std::FILE *null_output = std::fopen("/dev/null", "w");
            export_totals totals;
            export_loaded_file(file, lec, out.string(), settings, null_output, totals);
            std::fclose(null_output);
            EXPECT_TRUE(totals.complete);
            // The charsets' files lie in folders of their own.
            for (const auto &entry : fs::recursive_directory_iterator(out))
                if (entry.is_regular_file())
                    files[threads][fs::relative(entry.path(), out).string()] = read_text(entry.path());
        }
        EXPECT_FALSE(files[0].empty());
        EXPECT_TRUE(files[0] == files[1]);
    }
}

// ---- the command line ----

TEST(ExportCommand, WrongArgumentsAreUsageErrors)
{
    temp_dir dir;
    const std::string usage = "usage: pakvel-export [--no-animations] [--frame-ms N] FILE.LEC DIR\n";
    const std::string frame_ms =
        "pakvel-export: --frame-ms wants a whole number of milliseconds from 1 to 655350, not ";
    const struct {
        std::vector<std::string> args;
        int exit_code;
        std::string out_has, err_has;
    } cases[] = {
        {{}, 2, "", usage},
        {{"game.lec"}, 2, "", usage},
        {{"game.lec", "out", "more"}, 2, "", usage},
        {{"--no-animations", "game.lec"}, 2, "", usage},
        {{"--level", "game.lec", "out"}, 2, "", "pakvel-export: unknown option --level\n"},
        {{"--help"}, 0, usage, ""},
        {{"game.lec", "-h"}, 0, "--frame-ms N", ""},
        {{"--version", "game.lec"}, 0, "pakvel-export ", ""},
        {{"--frame-ms", "0", "game.lec", "out"}, 2, "", frame_ms + "\"0\"\n" + usage},
        {{"--frame-ms=655351", "game.lec", "out"}, 2, "", frame_ms + "\"655351\"\n"},
        {{"--frame-ms", "1.5", "game.lec", "out"}, 2, "", frame_ms + "\"1.5\"\n"},
        {{"--frame-ms=", "game.lec", "out"}, 2, "", frame_ms + "\"\"\n"},
        {{"game.lec", "out", "--frame-ms"}, 2, "", frame_ms + "\"\"\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const process::result r = run_export_program(c.args, dir.path().string());
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
        if (c.err_has.empty()) {
            EXPECT_EQ(r.err, "");
        }
        EXPECT_TRUE(files_in(dir.path()).empty());
    }
}

TEST(ExportCommand, FileThatCannotBeReadEndsWithTheReadersMessageAndWritesNothing)
{
    temp_dir dir;
    using namespace lec;
    const bytes good = lec_file({lflf(room({clut()}), {cost()})});
    bytes bad_lflf = good;
    bad_lflf[17 + 5] = 'X';   // the LFLF tag of the only room
    const struct {
        const char *name;
        bool exists;
        bytes content;
        std::string message;
    } cases[] = {
        {"missing.lec", false, {}, "Cannot open LEC file"},
        {"empty.lec", true, {}, "This is not a valid LEC file"},
        {"plain.lec", true, bad_lflf, "The file has an invalid LFLF block"},   // read as it stands, not XOR-coded
        {"loff.lec", true, xor_coded(cat({raw("LECF"), be32(0), raw("LOFX"), be32(0), {0}})),
         "The file has an invalid LOFF block"},
        {"lflf.lec", true, xor_coded(bad_lflf), "The file has an invalid LFLF block"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.exists)
            write_file(dir.file(c.name), c.content);
        const process::result r = run_export_program({dir.file(c.name), dir.file("out")});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "pakvel-export: " + dir.file(c.name) + ": " + c.message + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(dir.path() / "out")) << "the folder is made only for a file that was read";
    }
}

TEST(ExportCommand, FileWithoutCostumesGivesAnEmptyManifest)
{
    temp_dir dir;
    lec::write_file(dir.file("rooms.lec"), lec::xor_coded(lec::lec_file({lec::lflf(lec::room({lec::clut()}))})));
    const process::result r = run_export_program({dir.file("rooms.lec"), dir.file("out")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(files_in(dir.path() / "out"), std::vector<std::string>{"manifest.json"});
    const json manifest = json::parse(read_text(dir.path() / "out" / "manifest.json"));
    EXPECT_EQ(manifest["costume_count"], 0);
    EXPECT_TRUE(manifest["images"].empty());
}

// ---- the output folder ----

TEST(ExportOutput, FolderIsMadeWithItsParentsAndOldFilesAreReplaced)
{
    temp_dir dir;
    ASSERT_EQ(process::run(PAKVEL_MAKE_TEST_LEC, {dir.file("test.lec")}).exit_code, 0);
    const fs::path out = dir.path() / "a" / "b" / "c";
    ASSERT_EQ(run_export_program({dir.file("test.lec"), out.string()}).exit_code, 0);
    const std::string first = read_text(out / "c0_t0_i0.png");

    // A longer old file of the same name, a stale piece of an earlier run,
    // and a file of the user's that the export has no name for.
    lec::write_file((out / "c0_t0_i0.png").string(), lec::bytes(5000, 'x'));
    lec::write_file((out / "notes.txt").string(), lec::raw("mine"));
    const process::result again = run_export_program({dir.file("test.lec"), out.string()});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(read_text(out / "c0_t0_i0.png"), first);
    EXPECT_EQ(read_text(out / "notes.txt"), "mine");
    EXPECT_EQ(files_in(out), (std::vector<std::string>{"c0_sheet.png", "c0_t0_i0.png", "manifest.json", "notes.txt"}));
}

TEST(ExportOutput, LinkInTheFolderIsReplacedNotFollowed)
{
    temp_dir dir;
    ASSERT_EQ(process::run(PAKVEL_MAKE_TEST_LEC, {dir.file("test.lec")}).exit_code, 0);
    const fs::path out = dir.path() / "out";
    fs::create_directory(out);
    lec::write_file(dir.file("precious.txt"), lec::raw("keep me"));
    fs::create_symlink(dir.path() / "precious.txt", out / "c0_t0_i0.png");
    fs::create_symlink(dir.path() / "elsewhere.json", out / "manifest.json");   // dangling
    lec::write_file(dir.file("linked.png"), lec::raw("old picture"));
    fs::create_hard_link(dir.path() / "linked.png", out / "c0_sheet.png");

    const process::result r = run_export_program({dir.file("test.lec"), out.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_text(dir.path() / "precious.txt"), "keep me");
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere.json"));
    EXPECT_EQ(read_text(dir.path() / "linked.png"), "old picture");
    EXPECT_EQ(fs::hard_link_count(out / "c0_sheet.png"), 1u);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out / "c0_t0_i0.png")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out / "manifest.json")));
}

TEST(ExportOutput, FileThatCannotBeWrittenStopsTheExport)
{
    temp_dir dir;
    ASSERT_EQ(process::run(PAKVEL_MAKE_DEMO_LEC, {dir.file("demo.lec")}).exit_code, 0);
    const struct {
        const char *name;
        fs::path out;
        std::string message;
    } cases[] = {
        // A folder where the second picture goes: the export stops there.
        {"folder in the way", dir.path() / "out1",
         "pakvel-export: Cannot write " + (dir.path() / "out1" / "c0_t0_i1.png").string() + ": Is a directory\n"},
        // DIR itself is a file.
        {"file as folder", dir.path() / "demo.lec" / "out",
         "pakvel-export: Cannot create the directory " + (dir.path() / "demo.lec" / "out").string() +
             ": Not a directory\n"},
    };
    fs::create_directories(dir.path() / "out1" / "c0_t0_i1.png" / "keep");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const process::result r = run_export_program({dir.file("demo.lec"), c.out.string()});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, c.message);
    }
    // Pictures are written on several threads, so some queued beside the
    // failed one may be on the disk; the manifest, written last, is not.
    const auto written = files_in(dir.path() / "out1");
    EXPECT_TRUE(std::find(written.begin(), written.end(), "c0_t0_i1.png") != written.end());
    EXPECT_TRUE(std::find(written.begin(), written.end(), "manifest.json") == written.end());
    EXPECT_TRUE(fs::is_directory(dir.path() / "out1" / "c0_t0_i1.png" / "keep"));
}

// A sheet is bounded like a costume's bitmaps: 256 slots naming one
// 65535 x 1 picture beside a table with a 1 x 65535 one would make a sheet
// of a trillion pixels. The pictures are still written.
TEST(ExportOutput, SheetBeyondTheLimitIsRefusedAndThePicturesStillWritten)
{
    temp_dir dir;
    costume_builder cb(false, false);
    const std::size_t wide = cb.add_image(65535, 1, 0, 0, one_colour(2, 65535, false));
    const std::size_t tall = cb.add_image(1, 65535, 0, 0, one_colour(3, 65535, false));
    cb.layout_tables({std::vector<std::size_t>(256, wide), {tall}});
    using namespace lec;
    write_file(dir.file("wide.lec"), xor_coded(lec_file({lflf(room({clut()}), {cost(cb.payload())})})));

    const process::result r = run_export_program({dir.file("wide.lec"), dir.file("out")});
    EXPECT_EQ(r.exit_code, 1);
    const std::string why = "the sheet would take 16776960 x 65536 pixels, at most 67108864 are allowed";
    EXPECT_EQ(r.err, "pakvel-export: costume 0: " + why + "\n");
    const auto names = files_in(dir.path() / "out");
    EXPECT_EQ(names.size(), 256u + 1 + 1);   // the pictures and the manifest, no sheet
    EXPECT_EQ(std::count(names.begin(), names.end(), "c0_sheet.png"), 0);
    const json manifest = json::parse(read_text(dir.path() / "out" / "manifest.json"));
    EXPECT_EQ(manifest["costumes"][0]["error"], why);
    EXPECT_TRUE(manifest["costumes"][0]["sheet"].is_null());
    EXPECT_EQ(manifest["images"].size(), 257u);
}

}   // namespace
