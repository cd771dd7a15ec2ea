// Room pictures coded again: the product encoder's strips decoded by the
// room decoder, the shortest codec chosen, a SMAP in which only changed
// strips are coded anew, the image blocks rebuilt around it, and edited
// PNG pixels matched to the room's palette.
#include "room_changes.h"
#include "room_encode.h"
#include "room_image.h"

#include "export_program.h"
#include "lec_file.h"
#include "manifest_reader.h"
#include "game_files.h"
#include "import.h"
#include "lec_builder.h"
#include "png_reader.h"
#include "process.h"
#include "temp_dir.h"
#include "png_encoder.h"
#include "room_builder.h"
#include "seeded_random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace room_fixture;
using lec::bytes;
namespace fs = std::filesystem;

namespace {

std::vector<int> opaque_codecs()
{
    std::vector<int> codecs{1};
    for (int base : {10, 20, 60, 100})
        for (int bits = 4; bits <= 8; ++bits)
            codecs.push_back(base + bits);
    return codecs;
}

std::vector<int> transparent_codecs()
{
    std::vector<int> codecs;
    for (int base : {30, 40, 80, 120})
        for (int bits = 4; bits <= 8; ++bits)
            codecs.push_back(base + bits);
    return codecs;
}

// A strip's 8 x height pixels, 8 to a row, of every kind the codecs code:
// runs, steps of one, small jumps and any colour below `limit`.
std::vector<std::uint8_t> sample_strip(std::size_t height, int limit, std::uint32_t seed)
{
    lcg random{seed};
    std::vector<std::uint8_t> rows(8 * height);
    int colour = random.below(limit);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        switch (random.below(6)) {
        case 0: colour = random.below(limit); break;
        case 1: colour = (colour + 1) % limit; break;
        case 2: colour = (colour + limit - 1) % limit; break;
        case 3: colour = (colour + 3) % limit; break;
        default: break;   // the same: runs
        }
        rows[k] = std::uint8_t(colour);
    }
    return rows;
}

// One strip decoded by the room decoder: its pixels (8 to a row) and,
// with `transparent`, which are drawn.
struct decoded_strip {
    std::string error;
    room_picture picture;
};

decoded_strip decode_strip(const std::vector<std::uint8_t> &coded, std::size_t height, int transparent = -1)
{
    const bytes block = smap_of_strips({coded});
    decoded_strip out;
    out.picture.width = 8;
    out.picture.height = int(height);
    std::uint64_t codecs[3] = {};
    out.error = decode_smap(block.data(), block.size(), 0, transparent, true, out.picture, codecs);
    return out;
}

picture as_picture(int width, int height, std::vector<std::uint8_t> pixels)
{
    return picture{width, height, std::move(pixels)};
}

room_picture as_room_picture(const picture &p)
{
    room_picture r;
    r.width = p.width;
    r.height = p.height;
    r.pixels = p.pixels;
    return r;
}

// A picture `strips` strips wide: strip s is sample_strip(.., seed s).
picture striped(int strips, int height, int limit, std::uint32_t seed = 1)
{
    picture p{8 * strips, height, std::vector<std::uint8_t>(std::size_t(8 * strips * height))};
    for (int s = 0; s < strips; ++s) {
        const std::vector<std::uint8_t> rows = sample_strip(std::size_t(height), limit, seed + std::uint32_t(s));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 8; ++x)
                p.pixels[std::size_t(y * p.width + 8 * s + x)] = rows[std::size_t(8 * y + x)];
    }
    return p;
}

// The bytes of strip s of a SMAP block, as its offsets lay them out.
bytes strip_bytes(const bytes &smap, std::size_t s)
{
    const std::size_t strips = (std::size_t(smap.at(8)) | std::size_t(smap.at(9)) << 8) / 4 - 2;
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < strips; ++i) {
        const std::size_t at = 8 + 4 * i;
        starts.push_back(std::size_t(smap[at]) | std::size_t(smap[at + 1]) << 8 | std::size_t(smap[at + 2]) << 16 |
                         std::size_t(smap[at + 3]) << 24);
    }
    std::size_t end = smap.size();
    for (std::size_t o : starts)
        if (o > starts[s] && o < end)
            end = o;
    return bytes(smap.begin() + std::ptrdiff_t(starts[s]), smap.begin() + std::ptrdiff_t(end));
}

outcome<smap_rewrite> rewrite(const bytes &smap, const room_picture &stored, const room_picture &wanted,
                              int transparent, bool object)
{
    return rewrite_smap(smap.data(), smap.size(), 0, stored, wanted, transparent, object);
}

room_picture decode_whole(const bytes &smap, int width, int height, int transparent, bool object)
{
    room_picture p;
    p.width = width;
    p.height = height;
    std::uint64_t codecs[3] = {};
    const std::string error = decode_smap(smap.data(), smap.size(), 0, transparent, object, p, codecs);
    EXPECT_EQ(error, "");
    return p;
}

// ---- strips ----

// Every codec the encoder writes gives back its strip through the decoder;
// transparent ones leave exactly the transparent colour's pixels undrawn.
TEST(RoomEncode, EveryCodecDecodesBackToItsStrip)
{
    std::vector<int> codecs = opaque_codecs();
    const std::vector<int> transparent = transparent_codecs();
    codecs.insert(codecs.end(), transparent.begin(), transparent.end());
    for (const int codec : codecs)
        for (const std::size_t height : {std::size_t(1), std::size_t(7), std::size_t(200)}) {
            SCOPED_TRACE("codec " + std::to_string(codec) + ", height " + std::to_string(height));
            const int limit = codec == 1 ? 256 : 1 << (codec % 10);
            const std::vector<std::uint8_t> rows = sample_strip(height, limit, std::uint32_t(codec * 1000 + height));
            const std::vector<std::uint8_t> coded = encode_strip_with(rows.data(), height, codec);
            ASSERT_FALSE(coded.empty());
            EXPECT_EQ(coded[0], codec);
            const decoded_strip back = decode_strip(coded, height, 2);
            ASSERT_EQ(back.error, "");
            EXPECT_EQ(back.picture.pixels, rows);
            const bool hides = std::find(transparent.begin(), transparent.end(), codec) != transparent.end();
            for (std::size_t k = 0; k < rows.size(); ++k)
                ASSERT_EQ(back.picture.drawn.empty() || back.picture.drawn[k], !(hides && rows[k] == 2)) << k;
        }
}

TEST(RoomEncode, ColourPastTheCodecsBitsOrUnknownCodecGivesNothing)
{
    std::vector<std::uint8_t> rows(16, 3);
    rows[5] = 16;   // needs 5 bits as a new colour
    EXPECT_TRUE(encode_strip_with(rows.data(), 2, 14).empty());
    EXPECT_TRUE(encode_strip_with(rows.data(), 2, 104).empty());
    EXPECT_FALSE(encode_strip_with(rows.data(), 2, 15).empty());
    EXPECT_TRUE(encode_strip_with(rows.data(), 2, 19).empty());
    EXPECT_TRUE(encode_strip_with(rows.data(), 2, 54).empty());
}

// The encoder's choice is never longer than any codec of its kind, and
// decodes back to the strip.
TEST(RoomEncode, ChosenCodecIsTheShortestThatFits)
{
    struct kind {
        const char *name;
        std::size_t height;
        int limit;
    };
    const kind kinds[] = {{"few colours", 40, 16}, {"any colour", 40, 256}, {"tall", 480, 64}, {"one row", 1, 256}};
    for (const bool transparent : {false, true})
        for (const kind &k : kinds)
            for (std::uint32_t seed = 1; seed <= 5; ++seed) {
                SCOPED_TRACE(std::string(k.name) + (transparent ? ", transparent" : "") + ", seed " +
                             std::to_string(seed));
                std::vector<std::uint8_t> rows = sample_strip(k.height, k.limit, seed);
                if (seed == 5)
                    std::fill(rows.begin(), rows.end(), 9);   // flat: the runs
                const std::vector<std::uint8_t> chosen = encode_strip(rows.data(), k.height, transparent);
                std::size_t shortest = SIZE_MAX;
                for (const int codec : transparent ? transparent_codecs() : opaque_codecs()) {
                    const std::vector<std::uint8_t> coded = encode_strip_with(rows.data(), k.height, codec);
                    if (!coded.empty())
                        shortest = std::min(shortest, coded.size());
                }
                EXPECT_EQ(chosen.size(), shortest);
                const std::vector<int> allowed = transparent ? transparent_codecs() : opaque_codecs();
                EXPECT_NE(std::find(allowed.begin(), allowed.end(), chosen[0]), allowed.end()) << int(chosen[0]);
                const decoded_strip back = decode_strip(chosen, k.height, transparent ? 0 : -1);
                ASSERT_EQ(back.error, "");
                EXPECT_EQ(back.picture.pixels, rows);
            }
}

// ---- SMAP ----

TEST(RoomEncode, OnlyChangedStripsAreCodedAgainAndOthersKeepTheirBytes)
{
    const picture before = striped(4, 24, 16);
    const bytes stored = smap(before, {14, 24, 108, 1});
    picture after = before;
    after.pixels[2 * 8 + 3] = 15;   // strip 2, first row
    after.pixels[5 * 32 + 17] = 0;   // strip 2, row 5
    const outcome<smap_rewrite> done = rewrite(stored, as_room_picture(before), as_room_picture(after), -1, false);
    ASSERT_TRUE(done.ok()) << done.error;
    EXPECT_EQ(done.value.strips_changed, 1u);
    for (const std::size_t s : {0u, 1u, 3u})
        EXPECT_EQ(strip_bytes(done.value.block, s), strip_bytes(stored, s)) << "strip " << s;
    EXPECT_EQ(decode_whole(done.value.block, 32, 24, -1, false).pixels, after.pixels);
    EXPECT_EQ(std::string(done.value.block.begin(), done.value.block.begin() + 4), "SMAP");
    const std::size_t declared = std::size_t(done.value.block[4]) << 24 | std::size_t(done.value.block[5]) << 16 |
                                 std::size_t(done.value.block[6]) << 8 | done.value.block[7];
    EXPECT_EQ(declared, done.value.block.size());
}

// A strip of 16 colours stored with 4 bits takes 256 colours: it must
// leave codec 14 for one that holds them; a busy raw strip made flat
// shrinks to a few bytes.
TEST(RoomEncode, StripChangesCodecAndMayShrink)
{
    const picture before = striped(2, 16, 16);
    const bytes stored = smap(before, {14, 1});
    picture after = before;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
            after.pixels[std::size_t(y * 16 + x)] = std::uint8_t(16 + (x * 31 + y * 17) % 240);
            after.pixels[std::size_t(y * 16 + 8 + x)] = 4;
        }
    const outcome<smap_rewrite> done = rewrite(stored, as_room_picture(before), as_room_picture(after), -1, false);
    ASSERT_TRUE(done.ok()) << done.error;
    EXPECT_EQ(done.value.strips_changed, 2u);
    const bytes first = strip_bytes(done.value.block, 0), second = strip_bytes(done.value.block, 1);
    EXPECT_TRUE(first[0] == 1 || first[0] % 10 == 8) << int(first[0]);
    EXPECT_LT(second.size(), strip_bytes(stored, 1).size());
    EXPECT_LT(second.size(), 8u);
    EXPECT_EQ(decode_whole(done.value.block, 16, 16, -1, false).pixels, after.pixels);
}

// Two strips that shared their stored bytes still share them when neither changes.
TEST(RoomEncode, UnchangedStripsSharingBytesStayShared)
{
    const picture before = as_picture(24, 2, std::vector<std::uint8_t>(48, 5));
    const bytes coded = encode_strip_with(before.pixels.data(), 2, 108);
    bytes stored = smap_of_strips({coded, coded, coded});
    // strips 0 and 1 point at one copy; the second copy is left unused
    for (int i = 0; i < 4; ++i)
        stored[12 + std::size_t(i)] = stored[8 + std::size_t(i)];
    picture after = before;
    after.pixels[20] = 6;   // strip 2
    const outcome<smap_rewrite> done = rewrite(stored, as_room_picture(before), as_room_picture(after), -1, false);
    ASSERT_TRUE(done.ok()) << done.error;
    EXPECT_EQ(bytes(done.value.block.begin() + 8, done.value.block.begin() + 12),
              bytes(done.value.block.begin() + 12, done.value.block.begin() + 16));
    EXPECT_EQ(decode_whole(done.value.block, 24, 2, -1, false).pixels, after.pixels);
}

// An object strip that hides pixels takes a transparent codec; one that
// draws every pixel an opaque one, even of the transparent colour.
TEST(RoomEncode, ObjectStripsWithHiddenPixelsTakeTransparentCodecs)
{
    constexpr int trns = 7;
    const picture before = striped(2, 10, 32);
    const bytes stored = smap(before, {108});
    room_picture after = as_room_picture(before);
    after.drawn.assign(after.pixels.size(), 1);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 8; ++x) {
            const std::size_t left = std::size_t(y * 16 + x), right = left + 8;
            if (after.pixels[left] == trns)
                after.pixels[left] = 8;
            if ((x + y) % 3 == 0) {
                after.drawn[left] = 0;
                after.pixels[left] = trns;
            }
            after.pixels[right] = trns;   // drawn: an ordinary colour here
        }
    const outcome<smap_rewrite> done = rewrite(stored, as_room_picture(before), after, trns, true);
    ASSERT_TRUE(done.ok()) << done.error;
    const std::vector<int> hiding = transparent_codecs();
    EXPECT_NE(std::find(hiding.begin(), hiding.end(), strip_bytes(done.value.block, 0)[0]), hiding.end());
    EXPECT_EQ(std::find(hiding.begin(), hiding.end(), strip_bytes(done.value.block, 1)[0]), hiding.end());
    const room_picture back = decode_whole(done.value.block, 16, 10, trns, true);
    EXPECT_EQ(back.pixels, after.pixels);
    for (std::size_t k = 0; k < after.pixels.size(); ++k)
        ASSERT_EQ(back.drawn.empty() || back.drawn[k], after.drawn[k] != 0) << k;
}

TEST(RoomEncode, RefusalsNameTheStrip)
{
    const picture before = striped(3, 4, 16);
    const bytes stored = smap(before, {24});
    struct refusal {
        const char *name;
        bool object;
        int transparent;
        int hide_strip;   // -1: none
        bool draw_transparent;   // in the hiding strip
        int width;
        const char *says;
    };
    const refusal cases[] = {
        {"hides and draws the transparent colour", true, 3, 1, true, 24,
         "strip 1 both hides pixels and draws the transparent colour 3"},
        {"a background that hides pixels", false, 3, 2, false, 24, "strip 2 hides pixels, which a background cannot"},
        {"hidden pixels without TRNS", true, -1, 0, false, 24, "strip 0 hides pixels, but the room has no transparent"},
        {"another size", false, -1, -1, false, 16, "the picture is 16 x 4 pixels, the stored one 24 x 4"},
    };
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.name);
        room_picture after = as_room_picture(before);
        if (c.width != 24) {
            after.width = c.width;
            after.pixels.resize(std::size_t(c.width * 4));
        }
        if (c.hide_strip >= 0) {
            after.drawn.assign(after.pixels.size(), 1);
            after.drawn[std::size_t(8 * c.hide_strip)] = 0;
            for (int y = 0; y < 4; ++y)
                for (int x = 1; x < 8; ++x) {
                    std::uint8_t &p = after.pixels[std::size_t(y * 24 + 8 * c.hide_strip + x)];
                    p = c.draw_transparent && x == 5 && y == 2 ? std::uint8_t(c.transparent)
                                                               : std::uint8_t(c.transparent == 4 ? 5 : 4);
                }
        }
        const outcome<smap_rewrite> done = rewrite(stored, as_room_picture(before), after, c.transparent, c.object);
        ASSERT_FALSE(done.ok());
        EXPECT_NE(done.error.find(c.says), std::string::npos) << done.error;
    }
}

// ---- image blocks ----

// The background's RMIM rebuilt around a new SMAP: z-planes and RMIH kept,
// every size on the way set anew, and the room decodes to the new picture.
TEST(RoomEncode, ImageBlockIsRebuiltAroundTheNewSmap)
{
    const picture before = striped(2, 8, 16);
    const bytes stored_rmim = rmim(smap(before, {24}), 2);
    const bytes room_block = lec::block("ROOM", lec::cat({rmhd(16, 8), lec::clut(), trns(0), stored_rmim}));
    const std::size_t rmim_at = room_block.size() - stored_rmim.size();
    const std::size_t smap_at = rmim_at + 8 + 10 + 8;   // RMIM, RMIH (2 bytes), IM00
    ASSERT_EQ(
        std::string(room_block.begin() + std::ptrdiff_t(smap_at), room_block.begin() + std::ptrdiff_t(smap_at) + 4),
        "SMAP");
    picture after = before;
    std::fill(after.pixels.begin(), after.pixels.begin() + 40, std::uint8_t(200));
    const outcome<smap_rewrite> coded = rewrite_smap(room_block.data(), room_block.size(), smap_at,
                                                     as_room_picture(before), as_room_picture(after), 0, false);
    ASSERT_TRUE(coded.ok()) << coded.error;
    const outcome<std::vector<std::uint8_t>> block =
        rebuild_block(room_block.data(), room_block.size(), rmim_at, {{smap_at, coded.value.block}});
    ASSERT_TRUE(block.ok()) << block.error;
    EXPECT_EQ(block.value, rmim(coded.value.block, 2));

    bytes new_room(room_block.begin(), room_block.begin() + std::ptrdiff_t(rmim_at));
    lec::append(new_room, block.value);
    const bytes size = lec::be32(std::uint32_t(new_room.size()));
    std::copy(size.begin(), size.end(), new_room.begin() + 4);
    const outcome<room_images> again = decode_room_images(new_room.data(), new_room.size(), 0, 1);
    ASSERT_TRUE(again.ok()) << again.error;
    EXPECT_EQ(again.value.background.pixels, after.pixels);

    // A position that starts no block is refused.
    EXPECT_FALSE(rebuild_block(room_block.data(), room_block.size(), rmim_at, {{smap_at + 1, {}}}).ok());
}

// ---- PNG pixels to palette indices ----

room_palette test_palette()
{
    room_palette palette{};
    for (int i = 0; i < 256; ++i)
        palette[std::size_t(i)] = rgb8{std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i / 2)};
    palette[7] = palette[3];   // one colour, two indices
    return palette;
}

png_picture rgba_picture(unsigned width, unsigned height, const std::vector<rgb8> &colours,
                         const std::vector<std::uint8_t> &alpha)
{
    png_picture png;
    png.width = width;
    png.height = height;
    for (std::size_t k = 0; k < colours.size(); ++k)
        png.pixels.insert(png.pixels.end(), {colours[k].r, colours[k].g, colours[k].b, alpha[k]});
    return png;
}

std::string refusal_of(const outcome<room_picture> &tried)
{
    return tried.error;
}

TEST(RoomPngPixels, ColoursMatchExactlyKeepingTheIndexThePixelHad)
{
    const room_palette palette = test_palette();
    room_picture before;
    before.width = 4;
    before.height = 1;
    before.pixels = {7, 3, 2, 9};
    const png_picture png =
        rgba_picture(4, 1, {palette[3], palette[3], palette[3], palette[200]}, {255, 255, 255, 255});
    const room_picture got = room_png_picture(png, {}, palette, before, -1, false, "r1_background.png").value;
    EXPECT_EQ(got.pixels, (std::vector<std::uint8_t>{7, 3, 3, 200}));
    EXPECT_TRUE(got.drawn.empty());

    // Fully transparent pixels of an object are the room showing through.
    before.pixels = {1, 2, 3, 4};
    const png_picture object =
        rgba_picture(4, 1, {palette[1], rgb8{9, 9, 9}, palette[3], palette[3]}, {255, 0, 255, 0});
    const room_picture hidden = room_png_picture(object, {}, palette, before, 5, true, "r1_o3_s1.png").value;
    EXPECT_EQ(hidden.pixels, (std::vector<std::uint8_t>{1, 5, 3, 5}));
    EXPECT_EQ(hidden.drawn, (std::vector<std::uint8_t>{1, 0, 1, 0}));
}

TEST(RoomPngPixels, IndexedPixelsAreIndicesButTheMarkedOne)
{
    const room_palette palette = test_palette();
    png_picture png;
    png.width = 3;
    png.height = 1;
    png.indexed = true;
    png.pixels = {4, 250, 4};
    png_transparency marks;
    marks.hidden[250] = true;
    const room_picture got = room_png_picture(png, marks, palette, {}, 4, true, "r2_o1_s1.png").value;
    EXPECT_EQ(got.pixels, (std::vector<std::uint8_t>{4, 4, 4}));
    EXPECT_EQ(got.drawn, (std::vector<std::uint8_t>{1, 0, 1}));
    const room_picture plain = room_png_picture(png, {}, palette, {}, 4, false, "r2_background.png").value;
    EXPECT_EQ(plain.pixels, png.pixels);

    // The transparency chunk read from a file as the export writes it.
    png_encoder encoder;
    png_source source;
    source.width = 3;
    source.height = 1;
    source.pixels = png.pixels.data();
    std::vector<std::uint8_t> file;
    const outcome<done> encoded = encoder.encode(source, std::vector<rgb8>(palette.begin(), palette.end()), file, 250);
    ASSERT_TRUE(encoded.ok()) << encoded.error;
    const png_transparency read = png_transparent_indices(file);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(read.hidden[std::size_t(i)], i == 250) << i;
}

TEST(RoomPngPixels, RefusalsNameFilePixelColourAndNearestIndices)
{
    const room_palette palette = test_palette();
    struct refusal {
        const char *name;
        png_picture png;
        bool object;
        int transparent;
        std::vector<const char *> says;
    };
    png_picture hidden_indexed;
    hidden_indexed.width = 2;
    hidden_indexed.height = 1;
    hidden_indexed.indexed = true;
    hidden_indexed.pixels = {1, 250};
    const refusal cases[] = {
        {"a colour not in the palette",
         rgba_picture(2, 1, {palette[1], rgb8{10, 245, 6}}, {255, 255}),
         false,
         -1,
         {"pic.png: pixel (1, 0) has the colour #0af506", "not in the room's palette; nearest are index 10 (#0af505)"}},
        {"partly transparent", rgba_picture(2, 1, {palette[1], palette[2]}, {255, 128}), true, 0, {"at alpha 128"}},
        {"a transparent pixel in a background",
         rgba_picture(2, 1, {palette[1], palette[2]}, {0, 255}),
         false,
         0,
         {"pic.png: pixel (0, 0) is transparent; a background shows every pixel"}},
        {"a transparent pixel in a room without TRNS",
         hidden_indexed,
         true,
         -1,
         {"pixel (1, 0) is transparent, but the room has no transparent colour"}},
    };
    png_transparency marks;
    marks.hidden[250] = true;
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message =
            refusal_of(room_png_picture(c.png, marks, palette, {}, c.transparent, c.object, "pic.png"));
        for (const char *says : c.says)
            EXPECT_NE(message.find(says), std::string::npos) << message;
    }
}

// ---- pakvel-import as a user runs it ----

constexpr int room_trns = 9;

bytes file_bytes(const fs::path &path)
{
    const std::string text = read_text(path);
    return bytes(text.begin(), text.end());
}

// Room 1: a 32 x 8 background in four codecs and a door with two states,
// the first hiding pixels; a script and a sound after its ROOM. Room 2: a
// 16 x 4 background kept raw, a script after it.
lec::game_files picture_game()
{
    const picture background = striped(4, 8, 16);
    picture door = striped(2, 8, 32, 40);
    for (std::size_t k = 0; k < door.pixels.size(); ++k)
        if (door.pixels[k] == room_trns)
            door.pixels[k] = 10;
    for (int y = 0; y < 8; ++y)
        door.pixels[std::size_t(y * 16 + 15)] = room_trns;   // hidden by codec 45
    const picture open = striped(2, 8, 200, 50);
    const picture far = striped(2, 4, 256, 60);
    const bytes room1 =
        lec::room({rmhd(32, 8, 1), lec::clut(), trns(room_trns), rmim(smap(background, {14, 24, 108, 1}), 2),
                   obim(5, 8, 0, 16, 8, {smap(door, {45}), smap(open, {28})})});
    const bytes room2 = lec::room({rmhd(16, 4), lec::clut(), trns(0), rmim(smap(far, {1}))});
    return lec::build_game_of_rooms({{lec::block("SCRP", lec::raw("script 1")), lec::block("SOUN", lec::raw("sound"))},
                                     {lec::block("SCRP", lec::raw("script 2"))}},
                                    {room1, room2});
}

process::result import_program(const std::vector<std::string> &args)
{
    return process::run(PAKVEL_IMPORT, args);
}

// The game in a folder of its own, XOR-coded as shipped, exported into "out".
struct room_workspace {
    temp_dir dir;
    lec::game_files game = picture_game();
    std::string lec = dir.file("GAME.001"), index = dir.file("GAME.000");
    fs::path out = dir.path() / "out";

    room_workspace()
    {
        lec::write_file(lec, lec::xor_coded(game.lec));
        lec::write_file(index, lec::xor_coded(game.index));
        const process::result r = run_export_program({lec, out.string()});
        EXPECT_EQ(r.exit_code, 0) << r.err;
    }

    png_picture read_picture(const fs::path &path) const
    {
        outcome<png_picture> png = read_png(file_bytes(path));
        EXPECT_TRUE(png.ok()) << png.error;
        return png.value;
    }

    // An exported picture's indices changed by `edit`, written back indexed
    // in the room's colours; `transparent` marks one index (-1: none).
    void edit(const std::string &name, int transparent, const std::function<void(png_picture &)> &change) const
    {
        png_picture png = read_picture(out / name);
        change(png);
        png_encoder encoder;
        png_source source;
        source.width = int(png.width);
        source.height = int(png.height);
        source.pixels = png.pixels.data();
        std::vector<rgb8> palette;
        for (int i = 0; i < 256; ++i)
            palette.push_back(rgb8{std::uint8_t(i), 0, std::uint8_t(255 - i)});
        std::vector<std::uint8_t> bytes_out;
        const outcome<done> encoded = encoder.encode(source, palette, bytes_out, transparent);
        ASSERT_TRUE(encoded.ok()) << encoded.error;
        lec::write_file((out / name).string(), bytes_out);
    }

    // Exported again into `again`: every file as in "out" but those named,
    // which are returned read.
    void expect_export_again_same_but(const std::vector<std::string> &changed) const
    {
        const fs::path again = dir.path() / "again";
        const process::result r = run_export_program({lec, again.string()});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(files_in(again), files_in(out));
        for (const std::string &name : files_in(out)) {
            if (name == "manifest.json" || std::find(changed.begin(), changed.end(), name) != changed.end())
                continue;
            EXPECT_EQ(file_bytes(again / name), file_bytes(out / name)) << name;
        }
    }
};

TEST(RoomImport, UneditedExportChangesNoByte)
{
    room_workspace w;
    const process::result r = import_program({w.lec, w.out.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "nothing changed\n");
    EXPECT_EQ(file_bytes(w.lec), lec::xor_coded(w.game.lec));
    EXPECT_EQ(file_bytes(w.index), lec::xor_coded(w.game.index));
    EXPECT_EQ(files_in(w.dir.path()), (std::vector<std::string>{"GAME.000", "GAME.001", "out"}));
}

// A background made busier grows room 1: room 2, the LOFF table and the
// index's entries move, and the next export shows the edit exactly.
TEST(RoomImport, GrowingBackgroundMovesLaterRoomsAndShowsInTheNextExport)
{
    room_workspace w;
    std::vector<std::uint8_t> edited;
    w.edit("r1_background.png", -1, [&](png_picture &p) {
        for (std::size_t k = 0; k < p.pixels.size(); ++k)
            if (k % 32 >= 16)
                p.pixels[k] = std::uint8_t(k * 37 % 251);   // strips 2 and 3
        edited = p.pixels;
    });
    const process::result dry = import_program({"--dry-run", "-v", w.lec, w.out.string()});
    ASSERT_EQ(dry.exit_code, 0) << dry.err;
    EXPECT_NE(dry.out.find("r1_background.png: room 1, background: 2 of 4 strips would be coded again"),
              std::string::npos)
        << dry.out;
    EXPECT_EQ(file_bytes(w.lec), lec::xor_coded(w.game.lec));

    const process::result r = import_program({"-v", w.lec, w.out.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("1 room picture changed in 1 room, 2 strips coded again; GAME.001 grew by"), std::string::npos)
        << r.out;
    EXPECT_GT(file_bytes(w.lec).size(), w.game.lec.size());
    EXPECT_NE(file_bytes(w.index), lec::xor_coded(w.game.index));
    EXPECT_EQ(file_bytes(w.dir.path() / "GAME.001.bak"), lec::xor_coded(w.game.lec));
    w.expect_export_again_same_but({"r1_background.png"});
    EXPECT_EQ(w.read_picture(w.dir.path() / "again" / "r1_background.png").pixels, edited);
}

// A background made flat shrinks room 1: room 2 and everything after move back.
TEST(RoomImport, FlattenedBackgroundShrinksTheFile)
{
    room_workspace w;
    w.edit("r1_background.png", -1, [&](png_picture &p) { std::fill(p.pixels.begin(), p.pixels.end(), 77); });
    const process::result r = import_program({w.lec, w.out.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("GAME.001 shrank by"), std::string::npos) << r.out;
    EXPECT_LT(file_bytes(w.lec).size(), w.game.lec.size());
    EXPECT_NE(file_bytes(w.index), lec::xor_coded(w.game.index));
    w.expect_export_again_same_but({"r1_background.png"});
    const png_picture again = w.read_picture(w.dir.path() / "again" / "r1_background.png");
    EXPECT_EQ(again.pixels, std::vector<std::uint8_t>(256, 77));
}

// The door hides more of itself: the marked index is the room showing through.
TEST(RoomImport, ObjectPictureTakesItsTransparentPixels)
{
    room_workspace w;
    std::vector<std::uint8_t> edited;
    w.edit("r1_o5_s1.png", room_trns, [&](png_picture &p) {
        for (std::size_t k = 0; k < p.pixels.size(); ++k)
            if (k % 16 < 3)
                p.pixels[k] = room_trns;
        edited = p.pixels;
    });
    const process::result r = import_program({w.lec, w.out.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    w.expect_export_again_same_but({"r1_o5_s1.png"});
    const bytes again_file = file_bytes(w.dir.path() / "again" / "r1_o5_s1.png");
    const png_picture again = w.read_picture(w.dir.path() / "again" / "r1_o5_s1.png");
    EXPECT_EQ(again.pixels, edited);
    const png_transparency marks = png_transparent_indices(again_file);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(marks.hidden[std::size_t(i)], i == room_trns) << i;
}

TEST(RoomImport, RefusalsLeaveBothFilesAsTheyWere)
{
    struct refusal {
        const char *name;
        const char *file;
        int transparent;
        std::function<void(png_picture &)> edit;
        const char *says;
    };
    const refusal cases[] = {
        {"another size", "r1_background.png", -1,
         [](png_picture &p) {
             p.width = 24;
             p.pixels.resize(24 * 8);
         },
         "r1_background.png is 24 x 8 pixels, room 1, background is 32 x 8: a room picture keeps its size"},
        {"a transparent background pixel", "r2_background.png", 3, [](png_picture &p) { p.pixels[5] = 3; },
         "is transparent; a background shows every pixel"},
        {"a strip that hides and draws the transparent colour", "r1_o5_s1.png", 250,
         [](png_picture &p) {
             p.pixels[0] = 250;
             p.pixels[1] = room_trns;
         },
         "r1_o5_s1.png: room 1, object 5 state 1: strip 0 both hides pixels and draws the transparent colour 9"},
    };
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.name);
        room_workspace w;
        w.edit(c.file, c.transparent, c.edit);
        const process::result r = import_program({w.lec, w.out.string()});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(file_bytes(w.lec), lec::xor_coded(w.game.lec));
        EXPECT_EQ(file_bytes(w.index), lec::xor_coded(w.game.index));
        EXPECT_EQ(files_in(w.dir.path()), (std::vector<std::string>{"GAME.000", "GAME.001", "out"}));
    }
}

// The blocks the import hands to the rewrite, spliced in here by hand (the
// sizes around them set anew): the check given with them accepts the room
// so built and refuses one that does not show the edit.
TEST(RoomImport, ChangedBlocksCarryACheckOfTheWholeRoom)
{
    room_workspace w;
    w.edit("r1_background.png", -1, [](png_picture &p) { p.pixels[3] = 250; });
    w.edit("r1_o5_s2.png", -1, [](png_picture &p) { p.pixels[20] = 251; });
    const std::string text = read_text(w.out / "manifest.json");
    const outcome<import_manifest> manifest = read_manifest(text);
    ASSERT_TRUE(manifest.ok()) << manifest.error;
    outcome<lec_data> file = read_lec_file(w.lec.c_str());
    ASSERT_TRUE(file.ok()) << file.error;
    const room_changes changes = collect_room_changes(file.value, manifest.value, w.out.string(), "GAME.001").value;
    ASSERT_EQ(changes.blocks.size(), 2u);   // RMIM and OBIM of room 1
    ASSERT_EQ(changes.report.size(), 2u);
    EXPECT_EQ(changes.report[0].file, "r1_background.png");
    EXPECT_EQ(changes.report[0].strips_changed, 1u);
    EXPECT_EQ(changes.report[1].object, 5);
    EXPECT_EQ(changes.report[1].state, 2);
    ASSERT_TRUE(changes.blocks[0].check);

    auto splice = [&](bool with_new) {
        bytes lec(file.value.data.get(), file.value.data.get() + file.value.size);
        std::int64_t grown = 0;
        for (auto b = changes.blocks.rbegin(); b != changes.blocks.rend(); ++b) {
            const std::size_t old_size = std::size_t(lec[b->position + 4]) << 24 |
                                         std::size_t(lec[b->position + 5]) << 16 |
                                         std::size_t(lec[b->position + 6]) << 8 | lec[b->position + 7];
            const bytes now = with_new ? b->bytes
                                       : bytes(lec.begin() + std::ptrdiff_t(b->position),
                                               lec.begin() + std::ptrdiff_t(b->position + old_size));
            lec.erase(lec.begin() + std::ptrdiff_t(b->position), lec.begin() + std::ptrdiff_t(b->position + old_size));
            lec.insert(lec.begin() + std::ptrdiff_t(b->position), now.begin(), now.end());
            grown += std::int64_t(now.size()) - std::int64_t(old_size);
        }
        // LECF, room 1's LFLF and its ROOM grow alike.
        const std::size_t room = w.game.room_at[0];
        for (const std::size_t at : {std::size_t(0), room - 8, room}) {
            std::uint32_t size = std::uint32_t(lec[at + 4]) << 24 | std::uint32_t(lec[at + 5]) << 16 |
                                 std::uint32_t(lec[at + 6]) << 8 | lec[at + 7];
            size = std::uint32_t(std::int64_t(size) + grown);
            const bytes be = lec::be32(size);
            std::copy(be.begin(), be.end(), lec.begin() + std::ptrdiff_t(at) + 4);
        }
        return lec;
    };
    const bytes good = splice(true), old = splice(false);
    const std::size_t rmim = changes.blocks[0].position;   // before it nothing moved
    EXPECT_EQ(changes.blocks[0].check(good.data(), good.size(), rmim), "");
    EXPECT_EQ(changes.blocks[0].check(old.data(), old.size(), rmim),
              "room 1: the background decodes to another picture");
}

}   // namespace
