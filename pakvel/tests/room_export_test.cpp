// pakvel-export on rooms: a LEC file whose rooms' pictures are coded here,
// the PNG files read back by Pillow, the manifest, a damaged room, and the
// output without rooms.
#include "export.h"
#include "manifest.h"

#include "costume_builder.h"
#include "export_program.h"
#include "lec_builder.h"
#include "pillow.h"
#include "room_builder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace room_fixture;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

picture numbered(int width, int height, int seed, int colours = 256)
{
    picture p{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.pixels.push_back(std::uint8_t((x / 4 + y * 3 + seed) % colours));
    return p;
}

struct room_lec {
    lec::bytes file;
    picture harbour, cave;   // backgrounds
    picture door_shut, door_open, chest;
    std::vector<std::uint8_t> clut_colours, apal_colours;
};

// Rooms (LOFF numbers 21, 22, 23, 24):
//   21  CLUT, TRNS 9: background in codecs 24, 108 and 1; door (object 40)
//       shut in codec 44 where index 9 hides, open in codec 104 where 9 is
//       drawn; chest (object 41) in 124, drawing 9 in a strip of 24 as well
//   22  PALS, no TRNS: background in codec 16 (columns)
//   23  a strip of an unknown codec: refused
//   24  no pictures: not listed
room_lec build_room_lec()
{
    room_lec fx;
    for (int i = 0; i < 256; ++i) {
        lec::append(fx.clut_colours, {std::uint8_t(i), std::uint8_t(255 - i), 40});
        lec::append(fx.apal_colours, {7, std::uint8_t(i), std::uint8_t(i / 2)});
    }
    fx.harbour = numbered(24, 10, 0, 16);
    fx.cave = numbered(16, 6, 3, 64);
    fx.door_shut = numbered(8, 4, 5, 16);
    fx.door_open = numbered(8, 4, 3, 16);
    fx.chest = numbered(16, 2, 7, 16);
    fx.chest.pixels[1] = fx.chest.pixels[16 + 2] = 9;   // strip 0; strip 1 has its own 9s
    costume_fixture::costume_builder cb(false, false);
    cb.layout_tables({});

    using namespace lec;
    const bytes bad_smap = smap_of_strips({{99, 0}});
    fx.file = xor_coded(with_room_positions(lec_file({
        lflf(room({rmhd(24, 10, 2), clut(fx.clut_colours), trns(9), rmim(smap(fx.harbour, {24, 108, 1}), 2),
                   obim(40, 8, 2, 8, 4, {smap(fx.door_shut, {44}), smap(fx.door_open, {104})}),
                   obim(41, 0, 8, 16, 2, {smap(fx.chest, {124, 24})})}),
             {cost(cb.payload())}),
        lflf(room({rmhd(16, 6), pals(apal(fx.apal_colours)), rmim(smap(fx.cave, {16}))})),
        lflf(room({rmhd(8, 4), clut(), rmim(bad_smap)})),
        lflf(room({block("RMHD", raw("hd")), clut()})),
    })));
    // The LOFF numbers 21..24 instead of 1..4.
    for (int r = 0; r < 4; ++r)
        fx.file[std::size_t(17 + 5 * r)] = std::uint8_t((21 + r) ^ 0x69);
    return fx;
}

class ExportedRooms : public exported_once<ExportedRooms, room_lec> {
protected:
    static void SetUpTestSuite() { export_once(build_room_lec(), "rooms.lec"); }

    static void expect_colours(const pillow::picture &png, const picture &p, const std::vector<std::uint8_t> &colours,
                               const std::vector<std::uint8_t> &hidden = {})
    {
        ASSERT_EQ(png.mode, "P");
        ASSERT_EQ(png.width, p.width);
        ASSERT_EQ(png.height, p.height);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const std::size_t i = std::size_t(p.at(x, y)) * 3;
                const bool shows = hidden.empty() || hidden[std::size_t(y * p.width + x)] == 0;
                ASSERT_EQ((std::vector<int>{png.r(x, y), png.g(x, y), png.b(x, y), png.a(x, y)}),
                          (std::vector<int>{colours[i], colours[i + 1], colours[i + 2], shows ? 255 : 0}))
                    << x << "," << y;
            }
    }
};

TEST_F(ExportedRooms, DamagedRoomIsNamedAndTheRestWritten)
{
    EXPECT_EQ(result->exit_code, 1);
    // The third room's ROOM, as its LOFF entry gives it, then its RMHD, CLUT, RMIM, RMIH and IM00.
    std::size_t room_at = 0;
    for (int i = 3; i >= 0; --i)
        room_at = (room_at << 8) | std::uint8_t(fixture->file[std::size_t(17 + 5 * 2 + 1 + i)] ^ 0x69);
    const std::size_t smap_at = room_at + 8 + 14 + 776 + 8 + 10 + 8;
    EXPECT_EQ(result->err, "pakvel-export: room 23: SMAP at offset " + std::to_string(smap_at) +
                               ": strip 0 uses codec 99, which is not known\n");
    EXPECT_EQ(result->out, "0 images, 0 sheets and 0 animations of 1 costumes, 2 rooms and 3 object pictures "
                           "written to " +
                               out().string() + " (1 rooms refused)\n");
    std::vector<std::string> rooms;
    for (const std::string &name : files_in(out()))
        if (name[0] == 'r')
            rooms.push_back(name);
    EXPECT_EQ(rooms, (std::vector<std::string>{"r21_background.png", "r21_o40_s1.png", "r21_o40_s2.png",
                                               "r21_o41_s1.png", "r22_background.png"}));
}

TEST_F(ExportedRooms, ManifestListsRoomsObjectsAndTheRefusal)
{
    const std::string text = read_text(out() / "manifest.json");
    EXPECT_EQ(text, nlohmann::ordered_json::parse(text).dump(2) + "\n");
    const json manifest = json::parse(text);
    const json want = json::parse(R"([
      {"number": 21, "width": 24, "height": 10, "codecs": [1, 24, 44, 104, 108, 124], "transparent": 9,
       "background": "r21_background.png", "objects": [
         {"id": 40, "state": 1, "x": 8, "y": 2, "width": 8, "height": 4, "file": "r21_o40_s1.png"},
         {"id": 40, "state": 2, "x": 8, "y": 2, "width": 8, "height": 4, "file": "r21_o40_s2.png"},
         {"id": 41, "state": 1, "x": 0, "y": 8, "width": 16, "height": 2, "file": "r21_o41_s1.png"}]},
      {"number": 22, "width": 16, "height": 6, "codecs": [16], "transparent": null,
       "background": "r22_background.png", "objects": []},
      {"number": 23, "error": ""}])");
    ASSERT_EQ(manifest["rooms"].size(), 3u);
    EXPECT_EQ(manifest["rooms"][0], want[0]);
    EXPECT_EQ(manifest["rooms"][1], want[1]);
    EXPECT_EQ(manifest["rooms"][2]["number"], 23);
    EXPECT_EQ("pakvel-export: " + manifest["rooms"][2]["error"].get<std::string>() + "\n", result->err);
}

TEST_F(ExportedRooms, PicturesAreInTheRoomsColoursWithHiddenPixelsTransparent)
{
    const std::vector<std::string> names = {"r21_background.png", "r22_background.png", "r21_o40_s1.png",
                                            "r21_o40_s2.png", "r21_o41_s1.png"};
    std::vector<std::string> paths;
    for (const std::string &name : names)
        paths.push_back((out() / name).string());
    std::string errors;
    const auto png = pillow::read(paths, errors);
    ASSERT_EQ(png.size(), paths.size()) << errors;
    auto hidden_where = [](const picture &p, int transparent_strips) {
        std::vector<std::uint8_t> hidden;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                hidden.push_back(x < 8 * transparent_strips && p.at(x, y) == 9);
        return hidden;
    };
    {
        SCOPED_TRACE("backgrounds");
        expect_colours(png.at(paths[0]), fixture->harbour, fixture->clut_colours);
        expect_colours(png.at(paths[1]), fixture->cave, fixture->apal_colours);
        for (int k : {0, 1})
            EXPECT_EQ(read_text(paths[std::size_t(k)]).find("tRNS"), std::string::npos) << "a background is opaque";
    }
    {
        SCOPED_TRACE("door shut: codec 44 hides colour 9");
        const auto hidden = hidden_where(fixture->door_shut, 1);
        ASSERT_NE(std::count(hidden.begin(), hidden.end(), 1), 0);
        expect_colours(png.at(paths[2]), fixture->door_shut, fixture->clut_colours, hidden);
    }
    {
        SCOPED_TRACE("door open: codec 104 draws colour 9");
        expect_colours(png.at(paths[3]), fixture->door_open, fixture->clut_colours);
    }
    {
        SCOPED_TRACE("chest: colour 9 hidden in strip 0, drawn in strip 1");
        const auto hidden = hidden_where(fixture->chest, 1);
        ASSERT_NE(std::count(hidden.begin(), hidden.end(), 1), 0);
        ASSERT_NE(std::count(fixture->chest.pixels.begin() + 8, fixture->chest.pixels.begin() + 16, 9) +
                      std::count(fixture->chest.pixels.begin() + 24, fixture->chest.pixels.end(), 9),
                  0);
        expect_colours(png.at(paths[4]), fixture->chest, fixture->clut_colours, hidden);
    }
}

// Without rooms (and animations) the export writes what it wrote before
// rooms were exported: the same files but the rooms', the manifest without
// "rooms", the summary line as before.
TEST_F(ExportedRooms, NoRoomsLeavesThemAllOut)
{
    for (const bool animations : {false, true}) {
        SCOPED_TRACE(animations);
        const fs::path plain = dir->path() / (animations ? "with-animations" : "plain");
        std::vector<std::string> args = {dir->file("rooms.lec"), plain.string(), "--no-rooms"};
        if (!animations)
            args.push_back("--no-animations");
        const process::result r = run_export_program(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, animations
                             ? "0 images, 0 sheets and 0 animations of 1 costumes written to " + plain.string() + "\n"
                             : "0 images and 0 sheets of 1 costumes written to " + plain.string() + "\n");
        std::vector<std::string> without;
        for (const std::string &name : files_in(out()))
            if (name[0] != 'r')
                without.push_back(name);
        ASSERT_EQ(files_in(plain), without);
        nlohmann::ordered_json full = nlohmann::ordered_json::parse(read_text(out() / "manifest.json"));
        full.erase("rooms");
        if (!animations)
            for (auto &costume : full["costumes"])
                costume.erase("animations");
        EXPECT_EQ(read_text(plain / "manifest.json"), full.dump(2) + "\n");
    }
}

}   // namespace
