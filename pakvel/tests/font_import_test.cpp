// Charsets out and back in as a user runs it: a LEC file and its index with
// CHAR blocks built here (and the demo game), exported, glyph PNG files and
// the manifest edited, imported, and the charsets read back.
#include "charset.h"
#include "charset_builder.h"
#include "export_program.h"
#include "font_changes.h"
#include "font_export.h"
#include "game_files.h"
#include "import.h"
#include "lec_file.h"
#include "png_encoder.h"
#include "png_reader.h"
#include "process.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>

using namespace lec;
using charset_fixture::char_block;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

process::result run_import(const std::vector<std::string> &args)
{
    return process::run(PAKVEL_IMPORT, args);
}

bytes read_all_bytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An indexed PNG of colour numbers, as a paint program saves one.
void write_glyph_png(const fs::path &path, int width, int height, const std::vector<std::uint8_t> &numbers, int colours)
{
    png_encoder encoder;
    std::vector<std::uint8_t> png;
    std::vector<rgb8> palette(std::size_t(colours), rgb8{9, 9, 9});
    const outcome<done> encoded = encoder.encode(png_source{width, height, nullptr, numbers.data()}, palette, png);
    ASSERT_TRUE(encoded.ok()) << encoded.error;
    lec::write_file(path.string(), png);
}

// The charsets of a LEC file and its index, by number.
std::map<int, charset> charsets_of(const fs::path &lec, const fs::path &index)
{
    outcome<lec_data> read = read_lec_file(lec.c_str());
    EXPECT_TRUE(read.ok()) << read.error;
    const outcome<std::vector<std::uint8_t>> idx = read_index_bytes(index.string());
    EXPECT_TRUE(idx.ok()) << idx.error;
    const outcome<std::vector<charset_place>> places = find_charsets(read.value, idx.value.data(), idx.value.size());
    EXPECT_TRUE(places.ok()) << places.error;
    std::map<int, charset> out;
    for (const charset_place &p : places.value) {
        const outcome<charset> c = decode_charset(read.value.data.get() + p.position,
                                                  block_extent(read.value.data.get(), read.value.size, p.position));
        EXPECT_TRUE(c.ok()) << c.error;
        out[p.number] = c.value;
    }
    return out;
}

// Two rooms, three charsets (2, 1 and 4 bits a pixel) between costumes and
// scripts, so that a charset that grows moves blocks after it in its room
// and the next room.
struct font_game {
    temp_dir dir;
    fs::path lec, index, out;
    font_game()
    {
        const bytes a =
            char_block(2, 8, {{0x41, {"123", "3.1"}, 0, 1}, {0x42, {"22"}}, {0x20, {}, 0, 0, 3}}, {5, 6, 7});
        const bytes b = char_block(1, 6, {{0x30, {"1.1", ".1."}}});
        const bytes c = char_block(4, 10, {{0x61, {"f1", "1f"}, -1, 2}});
        game_files g = build_game({{a, block("SCRP", bytes(8, 0x80)), b}, {block("SOUN", raw("s")), c}});
        lec = dir.path() / "GAME.001";
        index = dir.path() / "GAME.000";
        out = dir.path() / "out";
        lec::write_file(lec.string(), xor_coded(g.lec));
        lec::write_file(index.string(), xor_coded(g.index));
    }
    json manifest() const
    {
        std::ifstream in(out / "manifest.json");
        return json::parse(in);
    }
    void save_manifest(const json &m) const { std::ofstream(out / "manifest.json") << m.dump(2); }
};

}   // namespace

TEST(FontExport, GlyphFilesSheetAndManifest)
{
    font_game game;
    const process::result r = run_export_program({game.lec.string(), game.out.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(", 4 glyphs of 3 charsets, 0 texts of 1 scripts written to"), std::string::npos) << r.out;
    for (const char *name : {"fonts/1/41.png", "fonts/1/42.png", "fonts/1/sheet.png", "fonts/2/30.png",
                             "fonts/3/61.png", "fonts/3/sheet.png"})
        EXPECT_TRUE(fs::exists(game.out / name)) << name;
    EXPECT_FALSE(fs::exists(game.out / "fonts/1/20.png"));   // 3 x 0: no picture

    const outcome<png_picture> a = read_png(read_all_bytes(game.out / "fonts/1/41.png"));
    ASSERT_TRUE(a.ok()) << a.error;
    EXPECT_TRUE(a.value.indexed);
    EXPECT_EQ(a.value.pixels, (std::vector<std::uint8_t>{1, 2, 3, 3, 0, 1}));

    const json m = game.manifest();
    ASSERT_EQ(m["fonts"].size(), 3u);
    const json &f = m["fonts"][0];
    EXPECT_EQ(f["number"], 1);
    EXPECT_EQ(f["bits_per_pixel"], 2);
    EXPECT_EQ(f["line_height"], 8);
    EXPECT_EQ(f["color_map"][1], 6);
    EXPECT_EQ(f["glyphs"][0], json({{"byte", 32}, {"width", 3}, {"height", 0}, {"x", 0}, {"y", 0}, {"file", nullptr}}));
    EXPECT_EQ(f["glyphs"][1]["file"], "fonts/1/41.png");
    EXPECT_EQ(m["fonts"][2]["glyphs"][0]["x"], -1);

    const process::result none =
        run_export_program({"--no-fonts", game.lec.string(), (game.dir.path() / "n").string()});
    ASSERT_EQ(none.exit_code, 0) << none.err;
    EXPECT_FALSE(fs::exists(game.dir.path() / "n" / "fonts"));
    EXPECT_EQ(read_text(game.dir.path() / "n" / "manifest.json").find("\"fonts\""), std::string::npos);
}

TEST(FontImport, RoundTripWithoutEditsChangesNoByte)
{
    font_game game;
    ASSERT_EQ(run_export_program({game.lec.string(), game.out.string()}).exit_code, 0);
    const bytes lec = read_all_bytes(game.lec), index = read_all_bytes(game.index);
    const process::result r = run_import({game.lec.string(), game.out.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "nothing changed\n");
    EXPECT_EQ(read_all_bytes(game.lec), lec);
    EXPECT_EQ(read_all_bytes(game.index), index);
}

// A glyph taller than the line, a new one past the offset table, a removed
// one, edited offsets and line height: the charset reads back as edited,
// its neighbours and the other charsets as they were.
TEST(FontImport, EditsComeBackAndEverythingElseStays)
{
    font_game game;
    ASSERT_EQ(run_export_program({game.lec.string(), game.out.string()}).exit_code, 0);
    const std::map<int, charset> before = charsets_of(game.lec, game.index);

    write_glyph_png(game.out / "fonts/1/41.png", 2, 12, std::vector<std::uint8_t>(24, 3), 4);
    write_glyph_png(game.out / "fonts/1/e9.png", 3, 2, {1, 2, 3, 3, 2, 1}, 4);
    fs::remove(game.out / "fonts/1/42.png");
    json m = game.manifest();
    auto &glyphs = m["fonts"][0]["glyphs"];
    glyphs.erase(2);   // byte 0x42
    glyphs[0]["x"] = -2;   // the space
    m["fonts"][0]["line_height"] = 12;
    game.save_manifest(m);

    const process::result r = run_import({"-v", game.lec.string(), game.out.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("fonts/1/e9.png: new glyph e9"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("4 glyphs changed in 1 charset\n"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(game.lec.string() + ".bak"));
    EXPECT_TRUE(fs::exists(game.index.string() + ".bak"));

    const std::map<int, charset> after = charsets_of(game.lec, game.index);
    ASSERT_EQ(after.size(), 3u);
    const charset &one = after.at(1);
    EXPECT_EQ(one.line_height, 12);
    EXPECT_EQ(one.count, 0xea);
    EXPECT_EQ(one.glyphs[0x41].height, 12);
    EXPECT_EQ(one.glyphs[0x41].pixels, std::vector<std::uint8_t>(24, 3));
    EXPECT_FALSE(one.glyphs[0x42].present);
    EXPECT_EQ(one.glyphs[0x20].x, -2);
    EXPECT_EQ(one.glyphs[0xe9].pixels, (std::vector<std::uint8_t>{1, 2, 3, 3, 2, 1}));
    EXPECT_EQ(after.at(2), before.at(2));
    EXPECT_EQ(after.at(3), before.at(3));

    // Exported again, the edits show and nothing else moved.
    const fs::path again = game.dir.path() / "again";
    ASSERT_EQ(run_export_program({game.lec.string(), again.string()}).exit_code, 0);
    const outcome<png_picture> e9 = read_png(read_all_bytes(again / "fonts/1/e9.png"));
    ASSERT_TRUE(e9.ok()) << e9.error;
    EXPECT_EQ(e9.value.pixels, (std::vector<std::uint8_t>{1, 2, 3, 3, 2, 1}));
    EXPECT_EQ(read_all_bytes(again / "fonts/1/20.png").size(), 0u);   // still none: 3 x 0
    EXPECT_EQ(read_all_bytes(again / "fonts/2/30.png"), read_all_bytes(game.out / "fonts/2/30.png"));
    EXPECT_FALSE(fs::exists(again / "fonts/1/42.png"));
}

TEST(FontImport, RefusalsNameTheFileThePixelAndTheColour)
{
    struct refusal_case {
        const char *name;
        void (*edit)(const font_game &);
        const char *says;
    } cases[] = {
        {"number past the depth", [](const font_game &g) { write_glyph_png(g.out / "fonts/2/30.png", 1, 1, {2}, 4); },
         "fonts/2/30.png: pixel (0, 0) has colour number 2, more than 1 bits per pixel hold (0 to 1)"},
        {"glyph too large",
         [](const font_game &g) {
             write_glyph_png(g.out / "fonts/2/30.png", 256, 1, std::vector<std::uint8_t>(256), 2);
         },
         "256 x 1 pixels, a glyph is at most 255 a side"},
        {"charset the file lacks",
         [](const font_game &g) {
             json m = g.manifest();
             m["fonts"][2]["number"] = 9;
             g.save_manifest(m);
         },
         "it lists charset 9, which the LEC file does not have"},
        {"another depth",
         [](const font_game &g) {
             json m = g.manifest();
             m["fonts"][1]["bits_per_pixel"] = 2;
             g.save_manifest(m);
         },
         "charset 2 has 1 bits per pixel in the LEC file, the manifest says 2"},
        {"damaged png",
         [](const font_game &g) { lec::write_file((g.out / "fonts/3/61.png").string(), raw("not a png")); },
         "fonts/3/61.png: "},
    };
    for (const refusal_case &c : cases) {
        SCOPED_TRACE(c.name);
        font_game game;
        ASSERT_EQ(run_export_program({game.lec.string(), game.out.string()}).exit_code, 0);
        const bytes lec = read_all_bytes(game.lec);
        c.edit(game);
        const process::result r = run_import({game.lec.string(), game.out.string()});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(read_all_bytes(game.lec), lec);
        EXPECT_FALSE(fs::exists(game.lec.string() + ".bak"));
    }
}

// RGB pictures: matched exactly; where a colour shows several numbers the
// pixel keeps the one it had, and a new pixel of it is refused.
TEST(FontImport, RgbColoursAreMatchedExactly)
{
    const std::vector<rgb8> colours = {{0, 0, 0}, {10, 10, 10}, {10, 10, 10}, {30, 30, 30}};
    const charset_glyph before{true, 2, 1, 0, 0, {2, 1}};
    auto rgba = [](std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixels) {
        return png_picture{w, h, false, std::move(pixels)};
    };
    EXPECT_EQ(glyph_numbers(rgba(2, 1, {10, 10, 10, 255, 30, 30, 30, 255}), 2, colours, before, "g.png").value,
              (std::vector<std::uint8_t>{2, 3}));
    EXPECT_EQ(glyph_numbers(rgba(2, 1, {5, 5, 5, 0, 10, 10, 10, 255}), 2, colours, before, "g.png").value,
              (std::vector<std::uint8_t>{0, 1}));
    const struct {
        png_picture png;
        const char *says;
    } refused[] = {
        {rgba(3, 1, {0, 0, 0, 0, 0, 0, 0, 0, 10, 10, 10, 255}),
         "g.png: pixel (2, 0) has colour #0a0a0a, which the colour numbers 1, 2 all show"},
        {rgba(1, 1, {1, 2, 3, 255}), "g.png: pixel (0, 0) has colour #010203, which none of the charset's"},
    };
    for (const auto &r : refused) {
        const outcome<std::vector<std::uint8_t>> got = glyph_numbers(r.png, 2, colours, before, "g.png");
        EXPECT_NE(got.error.find(r.says), std::string::npos) << "not refused as " << r.says << ": " << got.error;
    }
}

// The README's loop on the demo game: a glyph drawn at byte 0x82, imported,
// shows in the next export's glyph files and sheet.
// The README's loop on the demo game: draw an é at byte 0x82 of charset 1,
// map it in charmap.txt, translate a line with it, import, export again.
TEST(FontImport, DemoGameLoopDrawsANewGlyphAndTranslatesWithIt)
{
    temp_dir dir;
    const fs::path lec = dir.path() / "demo.lec", out = dir.path() / "sprites", again = dir.path() / "again";
    ASSERT_EQ(process::run(PAKVEL_MAKE_DEMO_LEC, {lec.string()}).exit_code, 0);
    ASSERT_TRUE(fs::exists(dir.path() / "demo.000"));
    ASSERT_EQ(run_export_program({lec.string(), out.string()}).exit_code, 0);
    ASSERT_FALSE(fs::exists(out / "fonts/1/82.png"));
    // An e with an acute accent, 5 x 9, drawn in colour 1.
    const std::vector<std::string> e_acute = {"...1.", "..1..", ".....", ".111.", "1...1",
                                              "11111", "1....", "1...1", ".111."};
    std::vector<std::uint8_t> pixels;
    for (const std::string &row : e_acute)
        for (const char ch : row)
            pixels.push_back(ch == '1' ? 1 : 0);
    write_glyph_png(out / "fonts/1/82.png", 5, 9, pixels, 2);
    std::ofstream(out / "charmap.txt", std::ios::app) << "0x82 \xC3\xA9\n";
    const std::string original = "msgid \"Hello, sailor!\"\nmsgstr \"\"\n";
    const std::string po = read_text(out / "texts.po");
    const std::size_t line = po.find(original);
    ASSERT_NE(line, std::string::npos) << po;
    std::string translated = po;
    translated.replace(line, original.size(), "msgid \"Hello, sailor!\"\nmsgstr \"H\xC3\xA9, matelot !\"\n");
    std::ofstream(out / "texts.po", std::ios::binary | std::ios::trunc) << translated;
    const process::result r = run_import({lec.string(), out.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;

    // The next export reads the edited map, as the README's loop keeps it.
    fs::create_directories(again);
    fs::copy_file(out / "charmap.txt", again / "charmap.txt");
    ASSERT_EQ(run_export_program({lec.string(), again.string()}).exit_code, 0);
    const outcome<png_picture> drawn = read_png(read_all_bytes(again / "fonts/1/82.png"));
    ASSERT_TRUE(drawn.ok()) << drawn.error;
    EXPECT_EQ(drawn.value.pixels, pixels);
    EXPECT_NE(read_all_bytes(again / "fonts/1/sheet.png"), read_all_bytes(out / "fonts/1/sheet.png"));
    EXPECT_EQ(read_all_bytes(again / "fonts/1/41.png"), read_all_bytes(out / "fonts/1/41.png"));
    EXPECT_EQ(read_all_bytes(again / "c0_t0_i0.png"), read_all_bytes(out / "c0_t0_i0.png"));
    EXPECT_EQ(read_all_bytes(again / "r1_background.png"), read_all_bytes(out / "r1_background.png"));
    // Every entry as before but the translated one, now stored with the é;
    // the header's revision date is the LEC file's time, which the import set.
    std::string expected = po;
    expected.replace(line, original.size(), "msgid \"H\xC3\xA9, matelot !\"\nmsgstr \"\"\n");
    const std::string next = read_text(again / "texts.po");
    const std::size_t entries = expected.find("\nmsgctxt ");
    ASSERT_NE(entries, std::string::npos);
    ASSERT_NE(next.find("\nmsgctxt "), std::string::npos);
    EXPECT_EQ(next.substr(next.find("\nmsgctxt ")), expected.substr(entries));
}
