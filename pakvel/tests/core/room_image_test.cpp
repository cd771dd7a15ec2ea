// Room pictures: strips coded here bit by bit and by the fixture encoder,
// decoded by the core and compared pixel by pixel; every damaged room
// refused with the room, the block and the offset named.
#include "room_image.h"

#include "lec_builder.h"
#include "room_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace room_fixture;
using lec::bytes;

namespace {

// Indices that change in every way the codecs code: flat stretches long
// enough for runs, steps of one up and down, small jumps and large ones;
// below 2^bits.
picture sample(int width, int height, int bits, int seed = 0)
{
    picture p{width, height, {}};
    const int limit = 1 << bits;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int v;
            if (y < height / 3)
                v = 3;   // flat: runs
            else if (y < 2 * height / 3)
                v = (x + y + seed) % 6 < 3 ? (x + y) % 6 : 6 - (x + y) % 6;   // steps of one
            else
                v = (x * 37 + y * 11 + seed * 5) % limit;   // anything
            p.pixels.push_back(std::uint8_t(v % limit));
        }
    return p;
}

bytes one_room(const std::vector<bytes> &blocks)
{
    return lec::block("ROOM", lec::cat(blocks));
}

outcome<room_images> decode(const bytes &room_block, int number = 7)
{
    return decode_room_images(room_block.data(), room_block.size(), 0, number);
}

std::vector<int> all_codecs()
{
    std::vector<int> codecs{1};
    for (int base : {10, 20, 30, 40, 60, 80, 100, 120})
        for (int bits = 4; bits <= 8; ++bits)
            codecs.push_back(base + bits);
    return codecs;
}

// ---- decoding ----

// The example of the format's description, code by code: codec 108, an
// 8 x 2 strip of 5s over 6 6 6 7 7 7 7 7.
TEST(RoomStrips, WorkedExampleDecodesByteForByte)
{
    bit_writer w;
    w.bits("0000000");
    w.bits("10");
    w.value(6, 8);
    w.bits("0");
    w.bits("0");
    w.bits("11");
    w.value(5, 3);
    w.bits("11");
    w.bits("001");   // read(3) = 4: d = 0, a run
    w.value(4, 8);
    const bytes stream{0x80, 0x0C, 0xB8, 0x93, 0x00};
    EXPECT_EQ(w.out, stream);

    const bytes strip = lec::cat({{0x6C, 0x05}, stream});
    const bytes room = one_room({rmhd(8, 2), lec::clut(), rmim(smap_of_strips({strip}))});
    const outcome<room_images> got = decode(room);
    ASSERT_TRUE(got.ok()) << got.error;
    EXPECT_EQ(got.value.background.pixels, (std::vector<std::uint8_t>{5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 7, 7, 7, 7, 7}));
    EXPECT_EQ(got.value.codecs, std::vector<int>{108});
}

// The basic family's step: "110" takes s off, "111" turns s round first.
// Rows: the second pixel is the first row's second; columns: the second
// row's first.
TEST(RoomStrips, BasicStepsAndBothPixelOrders)
{
    bit_writer w;
    w.bits("110");   // 9
    w.bits("110");   // 8
    w.bits("111");   // s = -1: 9
    w.bits("110");   // 10
    w.bits("10");
    w.value(3, 4);   // 3, s = 1
    w.bits("110");   // 2
    w.bits("0");   // 2
    for (int k = 0; k < 8; ++k)
        w.bits("0");   // the second eight pixels stay 2
    const std::vector<std::uint8_t> order = {10, 9, 8, 9, 10, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    for (const int codec : {24, 14}) {
        SCOPED_TRACE(codec);
        const bytes strip = lec::cat({{std::uint8_t(codec), 10}, w.out});
        const bytes room = one_room({rmhd(8, 2), lec::clut(), rmim(smap_of_strips({strip}))});
        const outcome<room_images> got = decode(room);
        ASSERT_TRUE(got.ok()) << got.error;
        const room_picture &bg = got.value.background;
        for (int k = 0; k < 16; ++k) {
            const int x = codec == 24 ? k % 8 : k / 2, y = codec == 24 ? k / 8 : k % 2;
            EXPECT_EQ(bg.pixels[std::size_t(y * 8 + x)], order[std::size_t(k)]) << "pixel " << k;
        }
    }
}

// Every codec number, each strip of a picture in another codec where the
// colours fit, through the fixture's encoder and back.
TEST(RoomStrips, EveryCodecGivesThePictureBack)
{
    for (const int codec : all_codecs()) {
        SCOPED_TRACE(codec);
        const int bits = codec == 1 ? 8 : codec % 10;
        const picture p = sample(24, 37, bits, codec);
        const bytes room = one_room({rmhd(24, 37), lec::clut(), rmim(smap(p, {codec, 1, codec}))});
        const outcome<room_images> got = decode(room);
        ASSERT_TRUE(got.ok()) << got.error;
        EXPECT_EQ(got.value.width, 24);
        EXPECT_EQ(got.value.height, 37);
        EXPECT_EQ(got.value.background.pixels, p.pixels);
        EXPECT_TRUE(got.value.background.drawn.empty());
        std::vector<int> want{1, codec};
        want.erase(std::unique(want.begin(), want.end()), want.end());
        EXPECT_EQ(got.value.codecs, want);
    }
}

// A run fills the strip across rows; a long flat picture is mostly runs.
TEST(RoomStrips, RunsCrossRowsAndFillTheStrip)
{
    picture p{16, 100, std::vector<std::uint8_t>(1600, 200)};
    p.pixels[805] = 17;
    const bytes coded = smap(p, {108, 128});
    EXPECT_LT(coded.size(), 60u) << "the encoder should code the flat parts as runs";
    const bytes room = one_room({rmhd(16, 100), lec::clut(), rmim(coded)});
    const outcome<room_images> got = decode(room);
    ASSERT_TRUE(got.ok()) << got.error;
    EXPECT_EQ(got.value.background.pixels, p.pixels);
}

// ---- transparency, palettes, objects ----

TEST(RoomObjects, TransparentCodecsHideTheTrnsColourOnlyInObjects)
{
    // Strip 0 transparent (44), strip 1 not (24): colour 5 hides in the first only.
    picture door{16, 4, {}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
            door.pixels.push_back(std::uint8_t((x + y) % 3 == 0 ? 5 : 9));
    const picture bg = sample(32, 8, 4);
    const bytes room =
        one_room({rmhd(32, 8, 2), lec::clut(), trns(5), rmim(smap(bg, {44})),
                  obim(12, 8, 2, 16, 4, {smap(door, {44, 24}), smap(door, {104})}), obim(13, 0, 0, 8, 8, {})});
    const outcome<room_images> got = decode(room);
    ASSERT_TRUE(got.ok()) << got.error;
    const room_images &r = got.value;
    EXPECT_EQ(r.transparent, 5);
    EXPECT_EQ(r.background.pixels, bg.pixels) << "a background is opaque, its indices as they are";
    EXPECT_TRUE(r.background.drawn.empty());
    ASSERT_EQ(r.objects.size(), 2u);
    for (const room_object &o : r.objects) {
        EXPECT_EQ(o.id, 12);
        EXPECT_EQ(o.x, 8);
        EXPECT_EQ(o.y, 2);
        EXPECT_EQ(o.picture.width, 16);
        EXPECT_EQ(o.picture.height, 4);
        EXPECT_EQ(o.picture.pixels, door.pixels);
    }
    EXPECT_EQ(r.objects[0].state, 1);
    EXPECT_EQ(r.objects[1].state, 2);
    const room_picture &shown = r.objects[0].picture;
    ASSERT_EQ(shown.drawn.size(), door.pixels.size());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(shown.drawn[std::size_t(y * 16 + x)], x < 8 && door.at(x, y) == 5 ? 0 : 1) << x << "," << y;
    EXPECT_TRUE(shown.has_hidden_pixels());
    EXPECT_FALSE(r.objects[1].picture.has_hidden_pixels());
    EXPECT_EQ(r.codecs, (std::vector<int>{24, 44, 104}));
}

TEST(RoomObjects, PaletteComesFromClutOrTheFirstApal)
{
    bytes colours, second;
    for (int i = 0; i < 256; ++i) {
        lec::append(colours, {std::uint8_t(i), std::uint8_t(i ^ 0x55), 7});
        lec::append(second, {1, 2, 3});
    }
    const bytes pals = lec::block("PALS", {lec::block("WRAP", {lec::block("OFFS", lec::cat({le32(16), le32(16 + 776)})),
                                                               lec::apal(colours), lec::apal(second)})});
    const picture bg = sample(8, 2, 8);
    const struct {
        const char *name;
        bytes palette;
    } cases[] = {{"CLUT", lec::clut(colours)}, {"PALS", pals}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const outcome<room_images> got = decode(one_room({rmhd(8, 2), c.palette, rmim(smap(bg, {1}))}));
        ASSERT_TRUE(got.ok()) << got.error;
        for (int i = 0; i < 256; ++i) {
            EXPECT_EQ(got.value.palette[std::size_t(i)].r, i);
            EXPECT_EQ(got.value.palette[std::size_t(i)].g, i ^ 0x55);
            EXPECT_EQ(got.value.palette[std::size_t(i)].b, 7);
        }
        EXPECT_EQ(got.value.transparent, -1);
    }
}

TEST(RoomObjects, RoomWithoutPicturesIsNoError)
{
    const outcome<room_images> got = decode(one_room({lec::block("RMHD", lec::raw("hd")), lec::clut()}));
    ASSERT_TRUE(got.ok()) << got.error;
    EXPECT_FALSE(got.value.has_pictures);
}

TEST(RoomNumbers, LoffEntryThatPointsAtTheRoomOrTheSamePlace)
{
    using namespace lec;
    const bytes plain = lec_file({lflf(room({clut()})), lflf(room({clut()})), lflf(room({clut()}))});
    bytes pointed = with_room_positions(plain);
    // Room numbers 9, 4, 6 in the table, its entries in another order than the rooms.
    pointed[17] = 9;
    pointed[22] = 4;
    pointed[27] = 6;
    std::swap_ranges(pointed.begin() + 17, pointed.begin() + 22, pointed.begin() + 22);
    for (const bool positions : {false, true}) {
        SCOPED_TRACE(positions);
        bytes file = positions ? pointed : plain;
        const outcome<lec_index> index = index_lec(file.data(), file.size());
        ASSERT_TRUE(index.ok()) << index.error;
        EXPECT_EQ(loff_room_numbers(file.data(), file.size(), index.value),
                  positions ? (std::vector<int>{9, 4, 6}) : (std::vector<int>{1, 2, 3}));
    }
}

// ---- damaged rooms ----

TEST(RoomErrors, EachFaultNamesTheRoomTheBlockAndTheOffset)
{
    const picture bg = sample(16, 4, 8);
    const bytes good_smap = smap(bg, {108});
    const bytes clut = lec::clut();
    // Where the SMAP of a room {RMHD, CLUT, RMIM{RMIH, IM00{SMAP}}} lies.
    const std::size_t smap_at = 8 + 14 + clut.size() + 8 + 10 + 8;
    auto room_with = [&](const bytes &smap_block, int width = 16, int height = 4) {
        return one_room({rmhd(width, height), clut, rmim(smap_block)});
    };
    auto strip_bytes = [](int codec, std::uint8_t first, const bit_writer &w) {
        return lec::cat({{std::uint8_t(codec), first}, w.out});
    };
    bit_writer run0, run_past, short_stream;
    run0.bits("11");
    run0.value(4, 3);
    run0.value(0, 8);
    run_past.bits("11");
    run_past.value(4, 3);
    run_past.value(40, 8);   // 1 + 40 of 32 pixels
    short_stream.bits("0000");
    bytes table_inside = good_smap, table_past = good_smap;
    table_inside[8] = 4;   // strip 0 at 4
    table_past[12] = 0xFF;   // strip 1 far away
    const bytes small_obim = obim(3, 0, 0, 8, 4, {smap(sample(8, 4, 8), {1})});
    bytes cut_obim = one_room({rmhd(16, 4), clut, rmim(good_smap), small_obim});
    cut_obim.resize(cut_obim.size() - 1);   // the ROOM fits; the OBIM does not
    const bytes cut_size = lec::be32(std::uint32_t(cut_obim.size()));
    std::copy(cut_size.begin(), cut_size.end(), cut_obim.begin() + 4);

    const std::string at_smap = "room 7: SMAP at offset " + std::to_string(smap_at) + ": ";
    const struct {
        const char *name;
        bytes room;
        std::string message;
    } cases[] = {
        {"unknown codec", room_with(smap_of_strips({strip_bytes(99, 0, {}), strip_bytes(99, 0, {})})),
         at_smap + "strip 0 uses codec 99, which is not known"},
        // The stream goes on into the next strip's bytes, up to the end of the block.
        {"stream ends early", room_with(smap_of_strips({strip_bytes(108, 0, short_stream), strip_bytes(108, 0, {})})),
         at_smap + "strip 0 ends after 21 of its 32 pixels"},
        {"raw strip cut", room_with(smap_of_strips({{1, 2, 3}, {1}})),
         at_smap + "strip 0 ends after 3 of its 32 pixels"},
        {"run of 0", room_with(smap_of_strips({strip_bytes(68, 0, run0), strip_bytes(68, 0, run0)})),
         at_smap + "strip 0 holds a run of 0 pixels after pixel 1"},
        {"run past the strip", room_with(smap_of_strips({strip_bytes(88, 0, run_past), strip_bytes(88, 0, run_past)})),
         at_smap + "strip 0 has a run of 40 pixels after pixel 1, past the end of its 32 pixels"},
        {"offset inside the table", room_with(table_inside), at_smap + "strip 0 starts at 4, inside the offset table"},
        {"offset past the block", room_with(table_past),
         at_smap + "strip 1 starts at " + std::to_string(0xFF + (std::uint32_t(table_past[13]) << 8)) +
             ", past the end of the block (" + std::to_string(good_smap.size()) + " bytes)"},
        {"width that does not fit the offsets", room_with(good_smap, 512),
         at_smap + "its " + std::to_string(good_smap.size()) +
             " bytes cannot hold the offsets of 64 strips (512 pixels wide)"},
        {"width not a multiple of 8", room_with(good_smap, 12),
         "room 7: RMHD at offset 8: a width of 12 is not a multiple of 8"},
        {"size of 0", room_with(good_smap, 16, 0), "room 7: RMHD at offset 8: a size of 16 x 0 holds no pixels"},
        {"block larger than its parent", one_room({rmhd(16, 4), clut, lec::block_sized("RMIM", 4000, good_smap)}),
         "room 7: RMIM at offset " + std::to_string(22 + clut.size()) +
             ": its size of 4000 does not fit in its ROOM (" + std::to_string(8 + good_smap.size()) + " bytes left)"},
        {"OBIM cut", cut_obim,
         "room 7: OBIM at offset " + std::to_string(smap_at + good_smap.size()) + ": its size of " +
             std::to_string(small_obim.size()) + " does not fit in its ROOM (" + std::to_string(small_obim.size() - 1) +
             " bytes left)"},
        {"no palette", one_room({rmhd(16, 4), rmim(good_smap)}),
         "room 7: ROOM at offset 0: it holds pictures but no palette (CLUT or PALS)"},
        {"image count", one_room({rmhd(16, 4), clut, rmim(good_smap), lec::block("OBIM", imhd(3, 2, 0, 0, 8, 4))}),
         "room 7: IMHD at offset " + std::to_string(smap_at + good_smap.size() + 8) +
             ": it says object 3 has 2 images, its OBIM holds 0"},
        {"object larger than its room",
         one_room({rmhd(16, 4), clut, rmim(good_smap), obim(3, 0, 0, 24, 4, {smap(sample(24, 4, 8), {1})})}),
         "room 7: IMHD at offset " + std::to_string(smap_at + good_smap.size() + 8) +
             ": object 3 is 24 x 4 pixels, more than its room of 16 x 4"},
        {"object strip",
         one_room(
             {rmhd(16, 4), clut, rmim(good_smap), obim(3, 0, 0, 8, 4, {smap_of_strips({strip_bytes(200, 0, {})})})}),
         "room 7, object 3 state 1: SMAP at offset " + std::to_string(smap_at + good_smap.size() + 8 + 24 + 8) +
             ": strip 0 uses codec 200, which is not known"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const outcome<room_images> got = decode(c.room);
        EXPECT_EQ(got.error, c.message);
        EXPECT_TRUE(got.value.background.pixels.empty());
        EXPECT_TRUE(got.value.objects.empty());
    }
}

// Stated sizes never make the decoder take more than the room's limit.
TEST(RoomErrors, HugeStatedSizeIsRefusedBeforeAnythingIsAllocated)
{
    const bytes room = one_room({rmhd(65528, 65535), lec::clut(), rmim(lec::block("SMAP", bytes(4 * 8191 + 8, 0)))});
    const outcome<room_images> got = decode(room);
    EXPECT_EQ(got.error, "room 7: its pictures would take " + std::to_string(65528ull * 65535ull) +
                             " pixels, at most 67108864 are allowed");
}

// Every prefix of a good room, and every single byte changed: an error or
// pictures, never a read outside the bytes (the sanitizer run checks that).
TEST(RoomErrors, CutAndChangedRoomsNeverReadOutside)
{
    const picture bg = sample(16, 6, 7);
    const picture door = sample(8, 6, 5, 3);
    const bytes room = one_room({rmhd(16, 6, 1), lec::clut(), trns(3), rmim(smap(bg, {27, 108})),
                                 obim(4, 8, 0, 8, 6, {smap(door, {45}), smap(door, {65})})});
    ASSERT_TRUE(decode(room).ok());
    for (std::size_t cut = 0; cut < room.size(); ++cut) {
        const bytes part(room.begin(), room.begin() + std::ptrdiff_t(cut));
        EXPECT_FALSE(decode(part).ok()) << cut;
    }
    for (std::size_t at = 0; at < room.size(); ++at) {
        bytes changed = room;
        changed[at] ^= 0xA5;
        const outcome<room_images> got = decode(changed);
        if (got.ok() && got.value.has_pictures) {
            EXPECT_EQ(got.value.background.pixels.size(), std::size_t(got.value.width) * std::size_t(got.value.height));
        }
    }
}

}   // namespace
