// Costume and palette decoding against small blocks built in the test.
#include "pakvel.h"

#include "costume_builder.h"
#include "decoder_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace costume_fixture;

namespace {

// Palette used by most cases: every entry distinct and exactly representable
// in 5-6-5 and 5-5-5 as well (multiples of 8 in each channel stay apart).
rgb8 test_color(int i)
{
    // Entry 9, for example, becomes red 72, green 183 and blue 32: 9 * 8 is 72, green is 255 minus
    // that, and the low three bits of 9 are 1, times 32.
    return rgb8{std::uint8_t((i * 8) & 0xF8), std::uint8_t(255 - ((i * 8) & 0xF8)), std::uint8_t((i & 7) * 32)};
}

// The entries come from test_color, so a test can work out the colour it expects for an entry
// without asking the decoder.
std::vector<std::uint8_t> test_palette(const char *tag = "CLUT")
{
    return palette_block(tag, [](int i) {
        rgb8 c = test_color(i);
        return color{c.r, c.g, c.b};
    });
}

// Runs each of its tests once per parameter, which is the colour depth of the screen. The helpers
// build on each other: load installs blocks and returns their positions, decode_single decodes a
// palette and a costume from them, and expect_pixel compares the result in the current depth.
class DecoderTest : public ::testing::TestWithParam<int>, protected decoder_state {
protected:
    void SetUp() override { start_decoding(GetParam()); }
    void TearDown() override { stop_decoding(); }

    // Puts the blocks into a fresh file buffer, one after another after a few
    // leading bytes, and returns their positions.
    std::vector<std::size_t> load(const std::vector<std::vector<std::uint8_t>> &blocks)
    {
        // Starting at position 5 means that a decoder which ignored the position it is given would
        // meet 0xAA where the tag should be. Blocks of 10 and 20 bytes are placed at 5 and 15.
        std::vector<std::uint8_t> all(5, 0xAA);
        std::vector<std::size_t> at;
        for (const auto &b : blocks) {
            // The size before the append is the position of this block, so this has to come before
            // the insert.
            at.push_back(all.size());
            all.insert(all.end(), b.begin(), b.end());
        }
        // This takes the place of the buffer used so far, so positions from an earlier load must
        // not be used with the new one.
        install_file_buffer(all);
        return at;
    }

    // The colour a pixel of costume colour m must have now.
    rgb8 costume_color(int m) const { return ripper.costume_palette[ripper.costume_color_map[m]]; }

    // Being a void helper, it can use ASSERT, but a failed ASSERT leaves just this function. The
    // calling test goes on with its next pixel.
    static void expect_pixel(BITMAP *bmp, int x, int y, rgb8 want)
    {
        ASSERT_NE(bmp, nullptr);
        const int got = getpixel(bmp, x, y);
        // makecol packs the colour for the current colour depth, as the decoder must have done, so
        // the packed values have to be equal without any tolerance.
        EXPECT_EQ(got, makecol(want.r, want.g, want.b)) << "pixel " << x << "," << y;
        // The channels come back as made, up to the precision of the depth.
        const int tolerance = bitmap_color_depth(bmp) <= 16 ? 8 : 0;
        EXPECT_NEAR(getr(got), want.r, tolerance) << "pixel " << x << "," << y;
        EXPECT_NEAR(getg(got), want.g, tolerance) << "pixel " << x << "," << y;
        EXPECT_NEAR(getb(got), want.b, tolerance) << "pixel " << x << "," << y;
    }

    // One costume with a single image in table 0, slot 0, decoded with the test palette.
    image_record &decode_single(bool colors32, std::uint16_t w, std::uint16_t h, const std::vector<std::uint8_t> &rle,
                                const std::vector<std::uint8_t> &color_map = {})
    {
        // The first argument false chooses the MI2 layout. The palette is decoded before the
        // costume because the bitmaps receive finished screen colours, and these are looked up
        // while the costume is decoded.
        costume_builder cb(false, colors32);
        if (!color_map.empty())
            cb.set_color_map(color_map);
        std::size_t img = cb.add_image(w, h, 0, 0, rle);
        cb.layout_tables({{img}});
        auto at = load({test_palette(), cb.finish()});
        // EXPECT is used because ASSERT needs a function that returns void, and this one returns a
        // reference.
        EXPECT_TRUE(decode_palette(ripper, at[0]));
        EXPECT_TRUE(decode_costume(ripper, at[1]));
        // This also holds for pictures that turn out damaged: they are marked as not valid, and no
        // message is given for them.
        EXPECT_TRUE(messages.empty());
        // The reference points into the ripper, so the next decoding or destroy_costume_bitmaps
        // changes what it shows. Callers finish their checks before either.
        return ripper.images[0][0];
    }
};

// ---- code bytes ----

struct code_case {
    const char *name;
    bool colors32;
    // Run bytes as they follow the image header. With 16 colours the high four bits of a code byte
    // are the colour and the low four the length; with 32 colours the split is five and three
    // bits. A length of 0 means that the length is in the next byte.
    std::vector<std::uint8_t> rle;
    std::vector<int> column;   // costume colours of the single column, top to bottom
};

// Each case is a picture one pixel wide and as high as the list of expected colours, so a row
// number is also the index into that list.
class CodeByteTest : public DecoderTest {
protected:
    void run_case(const code_case &c)
    {
        SCOPED_TRACE(c.name);
        // A colour map far from identity shows that the map is applied.
        std::vector<std::uint8_t> map;
        // The entries run from 200 down to 107. Steps of 3 give all 32 costume colours a different
        // entry and also a different test_color, so a mix-up of two colours shows on the screen.
        for (int m = 0; m < 32; ++m)
            map.push_back(std::uint8_t(200 - 3 * m));
        image_record &img = decode_single(c.colors32, 1, std::uint16_t(c.column.size()), c.rle, map);
        // A failure here ends this case alone; the loop in the test carries on with the next one.
        ASSERT_TRUE(img.valid);
        for (std::size_t row = 0; row < c.column.size(); ++row)
            expect_pixel(img.bitmap, 0, int(row), costume_color(c.column[row]));
    }
};

TEST_P(CodeByteTest, RunsPaintTheirColourAndLength)
{
    // In 16 colours 0x35 is colour 3, length 5, and 0x30 0x14 is colour 3, length 20. In 32
    // colours 0x1B is binary 00011 011, so colour 3, length 3, and 0xF8 is colour 31 with its
    // length in the next byte. The 0x00 after 0x30 is a real length of 0, and 0x72 then paints the
    // first pixels.
    const std::vector<code_case> cases = {
        {"16 colours, length in the code byte", false, {0x35}, {3, 3, 3, 3, 3}},
        {"16 colours, length in the second byte", false, {0x30, 0x14}, std::vector<int>(20, 3)},
        {"16 colours, second byte 0 paints nothing", false, {0x30, 0x00, 0x72}, {7, 7}},
        {"16 colours, colour 0 and colour 15 are painted", false, {0x02, 0xF1}, {0, 0, 15}},
        {"32 colours, length in the code byte", true, {0x1B}, {3, 3, 3}},
        {"32 colours, colour 31 with the second byte", true, {0xF8, 0x04}, {31, 31, 31, 31}},
        {"32 colours, colour 0", true, {0x01, 0x0A}, {0, 1, 1}},
        {"16 colours, a run of 255", false, {0x90, 0xFF}, std::vector<int>(255, 9)},
    };
    for (const auto &c : cases) {
        run_case(c);
        // The ripper is shared by all cases of one test, so the bitmap is released before the next
        // case fills the same slot.
        destroy_costume_bitmaps(ripper);
    }
}

TEST_P(CodeByteTest, FormatByteBitZeroAloneChoosesThe32Colours)
{
    // The values come in pairs that differ in bit 0 alone, such as 0x58 and 0x59 or 0xFE and 0xFF.
    // A test of the whole byte or of another bit would fail for at least one pair.
    const struct {
        std::uint8_t format;
        int colors;
    } cases[] = {{0x58, 16}, {0x59, 32}, {0x00, 16}, {0x01, 32}, {0xFE, 16}, {0xFF, 32}};
    for (const auto &c : cases) {
        // The second argument lets the builder lay out the block for the matching number of
        // colours, while the third is the format byte under test.
        costume_builder cb(false, c.format & 1, c.format);
        cb.layout_tables({});
        auto at = load({cb.finish()});
        ASSERT_TRUE(decode_costume(ripper, at[0]));
        EXPECT_EQ(ripper.color_count, c.colors) << "format byte " << int(c.format);
    }
}

// ---- pixel order ----

TEST_P(DecoderTest, PixelsFillColumnsTopToBottomThenLeftToRight)
{
    // Six single pixels of colours 1..6 in a 2 by 3 image.
    image_record &img = decode_single(false, 2, 3, {0x11, 0x21, 0x31, 0x41, 0x51, 0x61});
    ASSERT_TRUE(img.valid);
    ASSERT_EQ(img.bitmap->w, 2);
    ASSERT_EQ(img.bitmap->h, 3);
    // The first three pixels go down column 0 as 1, 2, 3 and the next three down column 1 as 4, 5,
    // 6, so row 0 reads 1, 4. Filling row by row would give 1, 2 there.
    const int want[3][2] = {{1, 4}, {2, 5}, {3, 6}};   // [row][column]
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x)
            expect_pixel(img.bitmap, x, y, costume_color(want[y][x]));
}

TEST_P(DecoderTest, RunsCrossColumnsAndPixelsPastTheImageAreDropped)
{
    // The picture has 6 pixels. In the third case 0x21 paints one pixel and 0x5F asks for 15, of
    // which 5 fit and 10 are dropped. In the fourth, two pixels of colour 1 leave one free in
    // column 0, so the run of four colour 3 pixels covers that one and the three of column 1.
    const struct {
        const char *name;
        std::vector<std::uint8_t> rle;
        std::vector<int> pixels;   // column-major
    } cases[] = {
        {"one run of 6 fills both columns", {0x56}, {5, 5, 5, 5, 5, 5}},
        {"a run of 8 loses its last 2 pixels", {0x56 + 2}, {5, 5, 5, 5, 5, 5}},
        // Overlong last run must not wrap round onto the first pixels.
        {"overlong last run leaves earlier pixels", {0x21, 0x5F}, {2, 5, 5, 5, 5, 5}},
        {"run starting mid-column", {0x12, 0x34}, {1, 1, 3, 3, 3, 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        image_record &img = decode_single(false, 2, 3, c.rle);
        ASSERT_TRUE(img.valid);
        // Pixel k of the column-major list lies in column k / 3 and row k % 3, as the picture is 3
        // high: pixel 4 is at x 1, y 1.
        for (int k = 0; k < 6; ++k)
            expect_pixel(img.bitmap, k / 3, k % 3, costume_color(c.pixels[k]));
        destroy_costume_bitmaps(ripper);
    }
}

TEST_P(DecoderTest, DecodingStopsAtTheLastPixelSoFollowingBytesAreNotCodes)
{
    // Two images whose data lie back to back: the first one's overlong run
    // must not eat the second one's header.
    costume_builder cb(false, false);
    // 0x1F asks for 15 pixels of colour 1 and the picture holds 2, so 13 are left over when it is
    // full.
    std::size_t first = cb.add_image(1, 2, 0, 0, {0x1F});
    std::size_t second = cb.add_image(1, 1, 3, 4, {0x71});
    cb.layout_tables({{first, second}});
    auto at = load({test_palette(), cb.finish()});
    ASSERT_TRUE(decode_palette(ripper, at[0]));
    ASSERT_TRUE(decode_costume(ripper, at[1]));
    ASSERT_TRUE(ripper.images[0][1].valid);
    // The position comes from the header that lies right behind the first picture's single run
    // byte, so a correct 3 shows that the header was read from its own place.
    EXPECT_EQ(ripper.images[0][1].x, 3);
    expect_pixel(ripper.images[0][1].bitmap, 0, 0, costume_color(7));
}

// ---- tables and slots ----

TEST_P(DecoderTest, ImageCountsComeFromTheDistanceToTheNextTable)
{
    // The count is half the distance in bytes, as a slot takes 2 bytes, and it is kept within 0 to
    // 256. A distance of 5 gives 2, one of -4 gives 0, and 1000 would give 500 but is cut.
    const struct {
        const char *name;
        int distance;   // T1 - T0 in bytes
        int want;
    } cases[] = {
        {"equal offsets", 0, 0},   {"descending offsets", -4, 0},   {"odd distance rounds down", 5, 2},
        {"one slot", 2, 1},        {"exactly 256 slots", 512, 256}, {"more than 256 slots are cut at 256", 1000, 256},
        {"far apart", 65000, 256},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        costume_builder cb(false, false);
        // With a base of 200 the largest case puts table 1 at 65200, which still fits the 16 bits
        // of a stored offset, and the case of -4 stays positive at 196.
        const std::size_t base = 200;
        cb.set_table_offset(0, base);
        cb.set_table_offset(1, std::size_t(int(base) + c.distance));
        // These offsets rise by a single byte from 102 to 115, and half of 1 rounds down to 0
        // slots for tables 2 to 14.
        for (int j = 2; j < 16; ++j)
            cb.set_table_offset(j, 100 + j);   // below T1: counts 0 from table 1 on
        auto at = load({cb.finish()});
        ASSERT_TRUE(decode_costume(ripper, at[0]));
        EXPECT_EQ(ripper.tables[0].image_count, c.want);
        for (int j = 1; j < 16; ++j)
            EXPECT_EQ(ripper.tables[j].image_count, 0) << "table " << j;
        EXPECT_TRUE(messages.empty());
    }
}

TEST_P(DecoderTest, TableStoredAsZeroHoldsNoList)
{
    for (bool dott : {false, true}) {
        SCOPED_TRACE(dott ? "DOTT" : "MI2");
        costume_builder cb(dott, false);
        const std::size_t img = cb.add_image(1, 1, 0, 0, {0x11});
        // Taken before put16, this is the place just behind the picture, where the list of table 1
        // begins.
        const std::size_t list = cb.size();
        cb.put16(list, cb.stored(img));
        // Table 0 left out (stored 0), table 1 a list of one; the rest after it.
        cb.set_table_stored(0, 0);
        // Table 1 starts at the list and table 2 lies 2 bytes on, which makes exactly one slot.
        // The tables after that share one offset and so get none.
        cb.set_table_offset(1, list);
        for (int j = 2; j < 16; ++j)
            cb.set_table_offset(j, list + 2);
        auto at = load({cb.finish()});
        ASSERT_TRUE(decode_costume(ripper, at[0]));
        // Read as an ordinary offset, the stored 0 would point at the offset base, and the
        // distance from there to the list would give table 0 slots made of header bytes.
        EXPECT_EQ(ripper.tables[0].image_count, 0);
        for (int slot = 0; slot < 4; ++slot)
            EXPECT_FALSE(ripper.images[0][slot].valid) << "slot " << slot;
        EXPECT_EQ(ripper.tables[1].image_count, 1);
        EXPECT_TRUE(ripper.images[1][0].valid);
        EXPECT_TRUE(messages.empty());
    }
}

TEST_P(DecoderTest, Table15NeverHoldsImages)
{
    costume_builder cb(false, false);
    std::size_t img = cb.add_image(1, 1, 0, 0, {0x11});
    // Every table offset ascending by 2 and table 15's slot naming a real image.
    std::size_t list = cb.size();
    // Each table from 0 to 14 is 2 bytes before the next one and so has one slot, which the second
    // line of the loop fills with the same picture.
    for (int j = 0; j < 16; ++j) {
        cb.set_table_offset(j, list + 2 * std::size_t(j));
        cb.put16(list + 2 * std::size_t(j), cb.stored(img));
    }
    auto at = load({cb.finish()});
    ASSERT_TRUE(decode_costume(ripper, at[0]));
    for (int j = 0; j < 15; ++j) {
        EXPECT_EQ(ripper.tables[j].image_count, 1) << "table " << j;
        EXPECT_TRUE(ripper.images[j][0].valid) << "table " << j;
    }
    // A count needs the offset of the following table, and table 15 has none. Its count stays 0
    // although its offset and the entry behind it are as good as those of the others.
    EXPECT_EQ(ripper.tables[15].image_count, 0);
    EXPECT_FALSE(ripper.images[15][0].valid);
}

TEST_P(DecoderTest, EmptySlotsAndZeroSizedImagesAreNotValid)
{
    costume_builder cb(false, false);
    std::size_t good = cb.add_image(1, 1, 0, 0, {0x11});
    // Both pictures without a size still carry a run byte, so they are refused for their size and
    // not for missing data.
    std::size_t no_width = cb.add_image(0, 5, 0, 0, {0x15});
    std::size_t no_height = cb.add_image(5, 0, 0, 0, {0x15});
    cb.layout_tables({{good, 0, no_width, no_height, good}});
    // Slot 1 holds stored 0; patch further raw values that wrap to the base or below.
    std::size_t list = cb.size() - 10;
    auto block = cb.finish();
    auto at = load({block});
    // MI2: stored 0xFFFE gives offset 0, 0xFFFF gives 1; both are no image.
    std::memcpy(ripper.file_buffer.get() + at[0] + list + 2, "\xFE\xFF", 2);
    // Offsets are added up in 16 bits: 0xFFFE plus the MI2 base of 2 wraps round to 0.
    ASSERT_TRUE(decode_costume(ripper, at[0]));
    ASSERT_EQ(ripper.tables[0].image_count, 5);
    // An offset of 0 is the mark of an empty slot.
    EXPECT_EQ(ripper.tables[0].image_offsets[1], 0);
    EXPECT_FALSE(ripper.images[0][1].valid);
    EXPECT_EQ(ripper.images[0][1].bitmap, nullptr);

    // The bytes are changed in the installed buffer itself, so the costume can be decoded again at
    // the same position. 0xFFFF plus 2 wraps to 1, which lies below the base and is also recorded
    // as 0.
    std::memcpy(ripper.file_buffer.get() + at[0] + list + 2, "\xFF\xFF", 2);
    ASSERT_TRUE(decode_costume(ripper, at[0]));
    EXPECT_EQ(ripper.tables[0].image_offsets[1], 0);
    EXPECT_FALSE(ripper.images[0][1].valid);

    // The good pictures stand before and after the bad slots: a slot without a picture neither
    // ends the list nor moves the later slots.
    EXPECT_TRUE(ripper.images[0][0].valid);
    EXPECT_TRUE(ripper.images[0][4].valid);
    for (int slot : {2, 3}) {
        EXPECT_FALSE(ripper.images[0][slot].valid) << "slot " << slot;
        EXPECT_EQ(ripper.images[0][slot].bitmap, nullptr) << "slot " << slot;
    }
    // The size from the header stays in the record even when the picture is refused, so width and
    // height alone do not tell whether there is a bitmap.
    EXPECT_EQ(ripper.images[0][2].width, 0);
    EXPECT_EQ(ripper.images[0][2].height, 5);
}

TEST_P(DecoderTest, SlotOffsetEqualToTheBaseIsEmpty)
{
    for (bool dott : {false, true}) {
        costume_builder cb(dott, false);
        std::size_t list = cb.size();
        cb.set_table_offset(0, list);
        // Two bytes from table 0 to table 1 make one slot, and the equal offsets from table 1 on
        // make none.
        cb.set_table_offset(1, list + 2);
        for (int j = 2; j < 16; ++j)
            cb.set_table_offset(j, list + 2);
        cb.put16(list, 0);   // stored 0 points at the base itself
        auto at = load({cb.finish()});
        ASSERT_TRUE(decode_costume(ripper, at[0]));
        // The slot counts as present although it is empty. This differs from a table stored as 0,
        // which has no slots at all.
        ASSERT_EQ(ripper.tables[0].image_count, 1);
        // The recorded value is 0 and not the base of 2 or 8, so that empty slots look the same in
        // both layouts.
        EXPECT_EQ(ripper.tables[0].image_offsets[0], 0) << (dott ? "DOTT" : "MI2");
    }
}

// ---- the two layouts ----

TEST_P(DecoderTest, BothLayoutsDecodeTheSamePictureWithTheirOwnOffsets)
{
    for (bool dott : {false, true})
        for (bool colors32 : {false, true}) {
            SCOPED_TRACE(std::string(dott ? "DOTT" : "MI2") + (colors32 ? " 32" : " 16"));
            costume_builder cb(dott, colors32);
            std::vector<std::uint8_t> map(32);
            // Costume colour m is palette entry 40 + m, so colour 3 must read back as entry 43.
            for (int m = 0; m < 32; ++m)
                map[m] = std::uint8_t(40 + m);
            cb.set_color_map(map);
            const std::vector<int> pixels = {1, 1, 2, 3, 3, 3, 4, 0};   // 2 by 4, column-major
            // The negative position needs the 16-bit fields to be read as signed, and the 300 of
            // the next picture does not fit in one byte.
            std::size_t a = cb.add_image(2, 4, -7, -30, encode_columns(pixels, colors32));
            std::size_t b = cb.add_image(1, 1, 300, 12, encode_columns({5}, colors32));
            // Table 0 is empty, table 1 has an empty slot between two pictures, and table 2 names
            // a picture that table 1 has as well.
            cb.layout_tables({{}, {a, 0, b}, {b}});
            auto at = load({test_palette(), cb.finish()});
            ASSERT_TRUE(decode_palette(ripper, at[0]));
            ASSERT_TRUE(decode_costume(ripper, at[1]));

            EXPECT_EQ(ripper.costume_mode, dott ? MODE_DOTT : MODE_MI2);
            EXPECT_EQ(ripper.offset_base, dott ? 8 : 2);
            EXPECT_EQ(ripper.color_count, colors32 ? 32 : 16);
            EXPECT_EQ(ripper.costume_color_map[3], 43);
            EXPECT_EQ(ripper.tables[0].image_count, 0);
            EXPECT_EQ(ripper.tables[1].image_count, 3);
            EXPECT_EQ(ripper.tables[2].image_count, 1);
            // The ripper keeps offsets counted from the start of the block, with the base already
            // added, so they equal what add_image returned in both layouts.
            EXPECT_EQ(ripper.tables[1].image_offsets[0], a);
            EXPECT_EQ(ripper.tables[1].image_offsets[2], b);

            const image_record &img = ripper.images[1][0];
            ASSERT_TRUE(img.valid);
            EXPECT_EQ(img.width, 2);
            EXPECT_EQ(img.height, 4);
            EXPECT_EQ(img.x, -7);
            EXPECT_EQ(img.y, -30);
            // The colours are taken from test_color and not from the decoder's own map and
            // palette, so an error in either shows here. Pixel 6 has colour 4 and must show entry
            // 44 at x 1, y 2.
            for (int k = 0; k < 8; ++k)
                expect_pixel(img.bitmap, k / 4, k % 4, test_color(40 + pixels[k]));
            EXPECT_FALSE(ripper.images[1][1].valid);
            ASSERT_TRUE(ripper.images[1][2].valid);
            EXPECT_EQ(ripper.images[1][2].x, 300);
            expect_pixel(ripper.images[2][0].bitmap, 0, 0, test_color(45));
            destroy_costume_bitmaps(ripper);
        }
}

TEST_P(DecoderTest, MI2BlockWithOtherBytesAt12IsNotDott)
{
    // "CO" must be exact: "Co" and "OC" leave the block in MI2 layout.
    for (const char *bytes : {"Co", "OC", "C\0"}) {
        costume_builder cb(false, false);
        cb.layout_tables({});
        auto block = cb.finish();
        // The two bytes are changed after finish, so the rest of the block remains a complete MI2
        // costume that must still decode.
        block[12] = std::uint8_t(bytes[0]);
        block[13] = std::uint8_t(bytes[1]);
        auto at = load({block});
        ASSERT_TRUE(decode_costume(ripper, at[0]));
        EXPECT_EQ(ripper.costume_mode, MODE_MI2) << bytes;
        // The base has to follow the layout: with 8 instead of 2 all offsets of an MI2 block would
        // be 6 bytes too high.
        EXPECT_EQ(ripper.offset_base, 2);
    }
}

// ---- palettes ----

TEST_P(DecoderTest, PaletteIsCopiedUnscaledFromClutAndApal)
{
    for (const char *tag : {"CLUT", "APAL"}) {
        // Entry 200 is 200, 55, 7. Red and green use the whole range from 0 to 255, so any scaling
        // of the channels would change the values checked below.
        auto pal = palette_block(tag, [](int i) { return color{std::uint8_t(i), std::uint8_t(255 - i), 7}; });
        auto at = load({pal});
        ASSERT_TRUE(decode_palette(ripper, at[0])) << tag;
        EXPECT_EQ(ripper.costume_palette[0].r, 0);
        EXPECT_EQ(ripper.costume_palette[200].r, 200);
        EXPECT_EQ(ripper.costume_palette[200].g, 55);
        EXPECT_EQ(ripper.costume_palette[255].b, 7);
    }
}

TEST_P(DecoderTest, CostumeWithoutPaletteKeepsTheColoursBefore)
{
    // Builds a costume whose colours 0 and 1 both stand for the given palette entry, with one
    // pixel of each. Either pixel therefore shows the colour of that entry.
    auto make = [](std::uint8_t index) {
        costume_builder cb(false, false);
        cb.set_color_map({index, index});
        std::size_t img = cb.add_image(1, 2, 0, 0, {0x01, 0x11});
        cb.layout_tables({{img}});
        return cb.finish();
    };
    auto at = load({make(9), test_palette(), make(9)});

    // Nothing decoded yet: black.
    ASSERT_TRUE(decode_palette(ripper, no_block));
    // Passing no_block instead of a position counts as success and leaves the palette as it was.
    ASSERT_TRUE(decode_costume(ripper, at[0]));
    expect_pixel(ripper.images[0][0].bitmap, 0, 0, rgb8{0, 0, 0});
    destroy_costume_bitmaps(ripper);

    ASSERT_TRUE(decode_palette(ripper, at[1]));
    // The same costume is decoded a second time because its bitmap holds finished colours, which a
    // later palette does not change.
    ASSERT_TRUE(decode_costume(ripper, at[0]));
    expect_pixel(ripper.images[0][0].bitmap, 0, 1, test_color(9));
    destroy_costume_bitmaps(ripper);

    // The next costume has no palette: the colours stay.
    ASSERT_TRUE(decode_palette(ripper, no_block));
    ASSERT_TRUE(decode_costume(ripper, at[2]));
    expect_pixel(ripper.images[0][0].bitmap, 0, 0, test_color(9));
    EXPECT_TRUE(messages.empty());
}

// ---- damaged and hostile blocks ----

TEST_P(DecoderTest, BadTagsAndShortHeadersAreReported)
{
    // An empty but complete costume, built once. The cases damage copies of it, and the palette
    // case hands it over whole as a block with the wrong tag.
    auto cost = [] {
        costume_builder cb(false, false);
        cb.layout_tables({});
        return cb.finish();
    }();
    std::vector<std::uint8_t> bad_tag = cost;
    bad_tag[0] = 'X';
    std::vector<std::uint8_t> short_header(cost.begin(), cost.begin() + 30);
    // Byte 7 is the low byte of the size field, which is stored high byte first. It is set to the
    // shortened length so that the missing header is the fault, not a size that disagrees with the
    // data.
    short_header[7] = 30;
    const std::vector<std::uint8_t> full_palette = test_palette();
    // The 256 entries of 3 bytes need 768 bytes, so 700 cannot hold a full palette even before the
    // block header is counted.
    std::vector<std::uint8_t> short_palette(full_palette.begin(), full_palette.begin() + 700);

    struct {
        const char *name;
        std::vector<std::uint8_t> block;
        bool palette;
        std::string want;
    } cases[] = {
        {"costume tag", bad_tag, false, "This is not a valid costume file\n"},
        {"costume header cut", short_header, false, "The costume block is damaged\n"},
        {"palette tag", cost, true, "The file has an invalid palette block\n"},
        {"palette cut", short_palette, true, "The file has an invalid palette block\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The messages add up over calls, so they are cleared for the check on exactly one message
        // below.
        messages.clear();
        auto at = load({c.block});
        EXPECT_FALSE(c.palette ? decode_palette(ripper, at[0]) : decode_costume(ripper, at[0]));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], c.want);
    }
}

TEST_P(DecoderTest, BlockAtOrPastTheEndOfTheBufferIsNotRead)
{
    // The block has the 3 bytes of a tag cut short, and the buffer ends right after them at
    // position 8.
    auto at = load({std::vector<std::uint8_t>{'C', 'O', 'S'}});
    EXPECT_FALSE(decode_costume(ripper, at[0]));
    // The three calls cover a block that begins before the end, one far behind it and one exactly
    // at it, where no byte is left. Each call gives one message.
    EXPECT_FALSE(decode_costume(ripper, ripper.file_buffer_size + 100));
    EXPECT_FALSE(decode_palette(ripper, ripper.file_buffer_size));
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], "This is not a valid costume file\n");
    EXPECT_EQ(messages[2], "The file has an invalid palette block\n");
}

TEST_P(DecoderTest, DamagedImagesAreNotValidAndTheRestStillDecodes)
{
    // Each case builds a table of [good image, damaged image] and cuts or
    // patches the block; the good image must survive, the damaged one be
    // passed over, and no message is given.
    struct damage_case {
        const char *name;
        std::uint16_t w, h;
        std::vector<std::uint8_t> rle;
        std::size_t cut;   // bytes removed from the end of the block (the size field follows)
    };
    // The first case paints 6 of 16 pixels. The cut of 6 removes half of a 12-byte image header.
    // The absurd size asks for over 4 thousand million pixels with data for 510, and the wide one
    // for 120,000 with data for 1,500.
    const damage_case cases[] = {
        {"run data ends early", 4, 4, {0x13, 0x23}, 0},
        {"second length byte missing", 1, 20, {0x30}, 0},
        {"image header cut", 1, 1, {}, 6},
        {"absurd size with little data", 65535, 65535, {0x30, 0xFF, 0x30, 0xFF}, 0},
        {"wide image with too little data", 60000, 2, std::vector<std::uint8_t>(100, 0x1F), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        costume_builder cb(false, false);
        std::size_t good = cb.add_image(1, 1, 0, 0, {0x11});
        // Slot 1 is kept free with a 0 for now, because the damaged picture has to come after the
        // list and its offset is not known yet.
        cb.layout_tables({{good, 0}});
        std::size_t list = cb.size() - 4;
        // Added last, the picture ends where the block ends, so its missing bytes really are
        // absent and are not replaced by those of another picture.
        std::size_t bad = cb.add_image(c.w, c.h, 0, 0, c.rle);
        cb.put16(list + 2, cb.stored(bad));
        auto block = cb.finish();
        block.resize(block.size() - c.cut);
        // The size field is brought in line with the cut block. Its two low bytes are enough for
        // blocks of this size.
        block[7] = std::uint8_t(block.size());
        block[6] = std::uint8_t(block.size() >> 8);
        auto at = load({block});
        ASSERT_TRUE(decode_costume(ripper, at[0]));
        // For the very large pictures this means that the lack of data is noticed without a failed
        // attempt at a bitmap, which would give a message about memory.
        EXPECT_TRUE(messages.empty());
        ASSERT_EQ(ripper.tables[0].image_count, 2);
        EXPECT_TRUE(ripper.images[0][0].valid);
        EXPECT_FALSE(ripper.images[0][1].valid);
        EXPECT_EQ(ripper.images[0][1].bitmap, nullptr);
        destroy_costume_bitmaps(ripper);
    }
}

// Colour numbers instead of screen colours: the same pictures, the same
// valid and damaged images, each pixel the number whose colour the screen
// bitmap holds, also where two numbers share a palette entry.
TEST_P(DecoderTest, ColourNumbersAreThePixelsOfTheScreenColours)
{
    for (const bool colors32 : {false, true}) {
        SCOPED_TRACE(colors32 ? "32 colours" : "16 colours");
        const int colors = colors32 ? 32 : 16;
        costume_builder cb(true, colors32);
        std::vector<std::uint8_t> map;
        // Colours 0 and 1 both get entry 9, and the others get entries from 248 downwards, each
        // its own.
        for (int m = 0; m < colors; ++m)
            map.push_back(std::uint8_t(m < 2 ? 9 : 250 - m));   // 0 and 1 look alike
        cb.set_color_map(map);
        std::vector<int> numbers;
        // The term k / 4 breaks the even steps of 5, so that swapped rows and columns would show.
        // Pixel 7, for example, is 35 + 1 = 36, which is number 4 with 16 and with 32 colours.
        for (int k = 0; k < 5 * 7; ++k)
            numbers.push_back((k * 5 + k / 4) % colors);
        const std::size_t a = cb.add_image(5, 7, 0, 0, encode_columns(numbers, colors32));
        // Taken before layout_tables, this is where the list of table 0 begins; its slot 1 is 2
        // bytes further on and is filled in below.
        const std::size_t list = cb.size();
        cb.layout_tables({{a, 0}, {a}});
        // Last in the block, so that its run data ends early.
        cb.put16(list + 2, cb.stored(cb.add_image(4, 4, 0, 0, {0x13})));
        const auto at = load({test_palette(), cb.finish()});
        ASSERT_TRUE(decode_palette(ripper, at[0]));

        ASSERT_TRUE(decode_costume(ripper, at[1], costume_pixels::color_numbers));
        BITMAP *by_number = ripper.images[0][0].bitmap;
        ASSERT_NE(by_number, nullptr);
        // Numbers are kept in 8 bits whatever the depth of the screen, so this holds for each
        // parameter of the test.
        EXPECT_EQ(bitmap_color_depth(by_number), 8);
        EXPECT_EQ(ripper.images[1][0].bitmap, by_number);
        EXPECT_FALSE(ripper.images[0][1].valid);
        std::vector<int> got;
        // The bitmap is read column by column, the order in which the numbers were encoded, so the
        // two lists can be compared directly.
        for (int x = 0; x < 5; ++x)
            for (int y = 0; y < 7; ++y)
                got.push_back(getpixel(by_number, x, y));
        // Numbers 0 and 1 give the same screen colour, so this comparison is the one that tells
        // them apart.
        EXPECT_EQ(got, numbers);
        destroy_costume_bitmaps(ripper);

        // Without the third argument the same block is decoded into screen colours.
        ASSERT_TRUE(decode_costume(ripper, at[1]));
        for (int k = 0; k < 5 * 7; ++k)
            expect_pixel(ripper.images[0][0].bitmap, k / 7, k % 7, costume_color(numbers[std::size_t(k)]));
        EXPECT_FALSE(ripper.images[0][1].valid);
        EXPECT_TRUE(messages.empty());
        destroy_costume_bitmaps(ripper);
    }
}

TEST_P(DecoderTest, ReadsStopAtTheBlockSizeEvenWhenTheBufferGoesOn)
{
    // Image list first, then the image, so that cutting the stated size
    // removes first the run data, then the image, then half the list.
    costume_builder cb(false, false);
    const std::size_t list = cb.size();
    cb.set_table_offset(0, list);
    // Table 1 lies 4 bytes behind table 0, which gives table 0 two slots. The equal offsets after
    // it leave the other tables empty.
    for (int j = 1; j < 16; ++j)
        cb.set_table_offset(j, list + 4);
    // Writing the second entry first makes the list its full 4 bytes long, so add_image places the
    // picture behind it. Both entries receive the real offset afterwards.
    cb.put16(list + 2, 0);
    const std::size_t img = cb.add_image(1, 3, 0, 0, {0x13});
    cb.put16(list, cb.stored(img));
    cb.put16(list + 2, cb.stored(img));
    const auto whole = cb.finish();

    // A size of img + 12 ends right behind the image header, with the run byte outside. A size of
    // list + 2 keeps the first entry, but neither the second nor the picture. The last case is far
    // larger than the buffer and is limited to what is there.
    const struct {
        const char *name;
        std::size_t stated;   // size field of the block; the buffer always holds it all
        bool valid;
        bool second_slot_listed;
    } cases[] = {
        {"whole block", whole.size(), true, true},
        {"run data outside", img + 12, false, true},
        {"second list entry outside", list + 2, false, false},
        {"stated size past the buffer's end", 0x7F000000, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto block = whole;
        // The size field takes bytes 4 to 7, high byte first, unlike the 16-bit offsets in the
        // lists, which are stored low byte first.
        block[4] = std::uint8_t(c.stated >> 24);
        block[5] = std::uint8_t(c.stated >> 16);
        block[6] = std::uint8_t(c.stated >> 8);
        block[7] = std::uint8_t(c.stated);
        // The palette behind the costume makes sure that the buffer goes on, so a read past the
        // stated size would find bytes and show up in the results below.
        auto at = load({block, test_palette()});
        ASSERT_TRUE(decode_costume(ripper, at[0]));
        EXPECT_TRUE(messages.empty());
        // The count comes from the table offsets in the header, which all four sizes include, so
        // it is 2 even where the second entry cannot be read.
        ASSERT_EQ(ripper.tables[0].image_count, 2);
        EXPECT_EQ(ripper.images[0][0].valid, c.valid);
        EXPECT_EQ(ripper.images[0][1].valid, c.valid && c.second_slot_listed);
        EXPECT_EQ(ripper.tables[0].image_offsets[1] != 0, c.second_slot_listed);
        destroy_costume_bitmaps(ripper);
    }
}

TEST_P(DecoderTest, ImageListPastTheEndGivesEmptySlots)
{
    costume_builder cb(false, false);
    std::size_t img = cb.add_image(1, 1, 0, 0, {0x11});
    std::size_t list = cb.size();
    cb.put16(list, cb.stored(img));
    cb.set_table_offset(0, list);
    // A distance of 600 bytes stands for 300 slots, which are cut to 256. Reading stops at the end
    // of the block and the remaining slots are recorded as 0.
    cb.set_table_offset(1, list + 600);   // 300 slots claimed, 1 present
    for (int j = 2; j < 16; ++j)
        cb.set_table_offset(j, 0);
    auto at = load({cb.finish()});
    ASSERT_TRUE(decode_costume(ripper, at[0]));
    ASSERT_EQ(ripper.tables[0].image_count, 256);
    EXPECT_TRUE(ripper.images[0][0].valid);
    for (int i = 1; i < 256; ++i)
        ASSERT_EQ(ripper.tables[0].image_offsets[i], 0) << "slot " << i;
}

TEST_P(DecoderTest, BitmapThatCannotBeMadeIsReportedNotPainted)
{
    // No bitmap can be created in this depth.
    set_color_depth(7);
    costume_builder cb(false, false);
    std::size_t img = cb.add_image(2, 2, 0, 0, {0x14});
    cb.layout_tables({{img}});
    auto at = load({cb.finish()});
    // Unlike a damaged picture, which is passed over, a bitmap that cannot be made fails the whole
    // costume.
    EXPECT_FALSE(decode_costume(ripper, at[0]));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Not enough memory\n");
    EXPECT_EQ(ripper.images[0][0].bitmap, nullptr);
    EXPECT_FALSE(ripper.images[0][0].valid);
}

TEST_P(DecoderTest, DecodingReplacesTheCostumeBefore)
{
    costume_builder big(false, false);
    std::size_t img = big.add_image(1, 1, 0, 0, {0x11});
    big.layout_tables({{img, img}, {img}});
    costume_builder small(false, false);
    small.layout_tables({});
    auto at = load({big.finish(), small.finish()});
    ASSERT_TRUE(decode_costume(ripper, at[0]));
    ASSERT_TRUE(ripper.images[1][0].valid);
    // There is no call of destroy_costume_bitmaps in between: decode_costume itself has to clear
    // the slots that the larger costume filled.
    ASSERT_TRUE(decode_costume(ripper, at[1]));
    for (int j = 0; j < 16; ++j) {
        EXPECT_EQ(ripper.tables[j].image_count, 0);
        EXPECT_FALSE(ripper.images[j][0].valid);
        EXPECT_EQ(ripper.images[j][0].bitmap, nullptr);
    }
}

// ---- what one costume may cost ----

TEST_P(DecoderTest, SlotsNamingOnePictureShareItsBitmap)
{
    costume_builder cb(false, false);
    const std::size_t a = cb.add_image(2, 3, -4, 5, {0x11, 0x21, 0x31, 0x41, 0x51, 0x61});
    const std::size_t b = cb.add_image(1, 1, 7, 8, {0x91});
    // Picture a is named three times and b twice, within one table and across tables, with an
    // empty table in between.
    cb.layout_tables({{a, b, a}, {}, {b, a, 0}});
    auto at = load({test_palette(), cb.finish()});
    ASSERT_TRUE(decode_palette(ripper, at[0]));
    ASSERT_TRUE(decode_costume(ripper, at[1]));

    const struct {
        int table, slot;
        // Bitmap of the first slot that names the same picture.
        BITMAP *same_as;
        std::int16_t x;
    } slots[] = {
        {0, 2, ripper.images[0][0].bitmap, -4},
        {2, 1, ripper.images[0][0].bitmap, -4},
        {2, 0, ripper.images[0][1].bitmap, 7},
    };
    // Without these two checks the comparisons below would also pass if all the pointers were
    // null.
    ASSERT_NE(ripper.images[0][0].bitmap, nullptr);
    ASSERT_NE(ripper.images[0][1].bitmap, nullptr);
    EXPECT_NE(ripper.images[0][0].bitmap, ripper.images[0][1].bitmap);
    for (const auto &s : slots) {
        SCOPED_TRACE(testing::Message() << "table " << s.table << " slot " << s.slot);
        const image_record &img = ripper.images[s.table][s.slot];
        EXPECT_TRUE(img.valid);
        EXPECT_EQ(img.bitmap, s.same_as);
        EXPECT_EQ(img.x, s.x);
    }
    EXPECT_FALSE(ripper.images[2][2].valid);
    // The pixels are read through slot 1 of table 2, one of the later slots naming the picture,
    // and pixel k must have colour k + 1.
    for (int k = 0; k < 6; ++k)
        expect_pixel(ripper.images[2][1].bitmap, k / 3, k % 3, costume_color(k + 1));

    // Each bitmap is destroyed once (the sanitizer run sees a second free),
    // and no slot keeps a pointer to it.
    destroy_costume_bitmaps(ripper);
    for (const auto &s : slots)
        EXPECT_EQ(ripper.images[s.table][s.slot].bitmap, nullptr);
    // The slots hold null by now, so a repeated call has nothing left to free.
    destroy_costume_bitmaps(ripper);
}

TEST_P(DecoderTest, RunsThatPaintNothingAreBoundedByThePixels)
{
    // More runs of length 0 than pixels mark the picture as damaged, so that
    // no picture reads on through a long stream of them.
    const struct {
        const char *name;
        bool colors32;
        std::uint16_t w, h;
        // Number of runs with length 0 placed before the one that paints. As many as the picture
        // has pixels are accepted; one more makes it damaged.
        int empty_runs;
        bool valid;
    } cases[] = {
        {"1 pixel, 1 empty run", false, 1, 1, 1, true},
        {"1 pixel, 2 empty runs", false, 1, 1, 2, false},
        {"4 pixels, 4 empty runs", false, 2, 2, 4, true},
        {"4 pixels, 5 empty runs", false, 2, 2, 5, false},
        {"32 colours, 1 pixel, 1 empty run", true, 1, 1, 1, true},
        {"32 colours, 1 pixel, 2 empty runs", true, 1, 1, 2, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> rle;
        for (int i = 0; i < c.empty_runs; ++i) {
            rle.push_back(c.colors32 ? 0x08 : 0x10);   // colour 1, length in the next byte
            rle.push_back(0x00);
        }
        // One full picture of colour 2 follows the empty runs, so where a case is not valid the
        // reason is their number and not a lack of pixels.
        append_run(rle, 2, c.w * c.h, c.colors32);
        image_record &img = decode_single(c.colors32, c.w, c.h, rle);
        EXPECT_EQ(img.valid, c.valid);
        if (c.valid)
            expect_pixel(img.bitmap, c.w - 1, c.h - 1, costume_color(2));
        destroy_costume_bitmaps(ripper);
    }
}

// The limit is checked against what the bitmaps take in the depth at hand:
// height x (width x bytes per pixel + a row pointer).
class CostumeLimitTest : public ::testing::Test, protected decoder_state {
protected:
    // The depth is fixed at 32 because the limit depends on the bytes per pixel; a test that needs
    // another depth sets it itself.
    void SetUp() override { start_decoding(32); }
    void TearDown() override { stop_decoding(); }

    // The bottom-right pixel is the last one painted: the whole picture was.
    void expect_last_pixel(const image_record &img) const
    {
        ASSERT_NE(img.bitmap, nullptr);
        const rgb8 c = ripper.costume_palette[ripper.costume_color_map[3]];
        EXPECT_EQ(getpixel(img.bitmap, img.width - 1, img.height - 1), makecol(c.r, c.g, c.b));
    }
};

TEST_F(CostumeLimitTest, DistinctPicturesTogetherMustFitTheLimit)
{
    constexpr std::uint64_t row_pointer = sizeof(unsigned char *);
    // With 8-byte pointers a row takes 4094 * 4 + 8 = 16,384 bytes, and 4096 rows make exactly 64
    // MB. One more column adds 4 bytes to each row, 16 KB in all.
    static_assert(max_costume_bitmap_bytes == 4096 * (4094 * 4 + row_pointer), "the cases below sit at the limit");
    // Both refused cases are just a few KB above 64 MB, and the message rounds up to 65.
    const std::string refused = "This costume is too large: its pictures would take 65 MB, at most 64 MB are allowed\n";
    // The two pictures of 2047 columns have as many pixel bytes together as the one of 4094, and
    // it is their second set of row pointers that takes them 32 KB over the limit. In 16 bits,
    // 4095 columns take about 32 MB.
    const struct {
        const char *name;
        int depth;
        std::vector<std::pair<std::uint16_t, std::uint16_t>> pictures;   // distinct, width x height
        bool loads;
    } cases[] = {
        {"one picture exactly at the limit", 32, {{4094, 4096}}, true},
        {"one column more", 32, {{4095, 4096}}, false},
        {"two pictures that fit alone but not together", 32, {{2047, 4096}, {2047, 4096}}, false},
        {"in 16 bits the larger picture fits", 16, {{4095, 4096}}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        set_color_depth(c.depth);
        messages.clear();
        // The pictures share their run data, as they must to be this large
        // and more than one within the 64 KB that offsets reach.
        costume_builder cb(false, false);
        const int count = int(c.pictures.size());
        // The list is set aside before the pictures are added, and set_slot fills it once their
        // offsets are known.
        cb.reserve_tables({count});
        std::vector<costume_builder::picture_size> sizes;
        std::size_t most = 0;
        for (const auto &[w, h] : c.pictures) {
            sizes.push_back({w, h});
            most = std::max(most, std::size_t(w) * h);
        }
        // The run data is made for the largest picture, and a smaller one stops when it is full.
        // With data of its own, a picture of 2047 x 4096 needs at least 65,762 bytes even in runs
        // of 255, so the header of the second would lie beyond a 16-bit offset.
        const auto offsets = cb.add_overlapping_images(sizes, one_colour(3, most, false));
        for (int i = 0; i < count; ++i)
            cb.set_slot(0, i, offsets[std::size_t(i)]);
        install_file_buffer(cb.finish());
        EXPECT_EQ(decode_costume(ripper, 0), c.loads);
        // The lists are read before the sizes are weighed, so the count is there for a refused
        // costume too.
        ASSERT_EQ(ripper.tables[0].image_count, count);
        if (c.loads) {
            EXPECT_TRUE(messages.empty());
            for (int i = 0; i < count; ++i)
                EXPECT_TRUE(ripper.images[0][i].valid);
            expect_last_pixel(ripper.images[0][count - 1]);
        } else {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], refused);
            // Refused before any bitmap was made.
            for (int i = 0; i < count; ++i)
                EXPECT_EQ(ripper.images[0][i].bitmap, nullptr);
        }
        destroy_costume_bitmaps(ripper);
    }
}

// Colour numbers take a byte a pixel: the limit weighs what is made.
TEST_F(CostumeLimitTest, ColourNumbersAreWeighedAtOneBytePerPixel)
{
    costume_builder cb(false, false);
    cb.reserve_tables({1});
    // In 32 bits this picture is 16 KB over the limit. As colour numbers it takes 4096 * (4095 +
    // 8) bytes, about 16 MB.
    const auto offsets = cb.add_overlapping_images({{4095, 4096}}, one_colour(3, 4095 * 4096, false));
    cb.set_slot(0, 0, offsets[0]);
    install_file_buffer(cb.finish());
    EXPECT_FALSE(decode_costume(ripper, 0));   // 64 MB and more in 32 bits
    EXPECT_EQ(messages.size(), 1u);
    destroy_costume_bitmaps(ripper);
    messages.clear();
    ASSERT_TRUE(decode_costume(ripper, 0, costume_pixels::color_numbers));
    EXPECT_TRUE(messages.empty());
    ASSERT_NE(ripper.images[0][0].bitmap, nullptr);
    // The last pixel holds the number 3 itself, not a colour looked up in the palette.
    EXPECT_EQ(getpixel(ripper.images[0][0].bitmap, 4094, 4095), 3);
}

TEST_F(CostumeLimitTest, SlotBombLoadsOnePictureForAllItsSlots)
{
    // 15 tables of 256 slots, every one naming the same 500 x 510 picture:
    // one bitmap of 1 MB instead of 3,840 of them.
    ASSERT_TRUE(load_lec_file(ripper, PAKVEL_TEST_DATA "/slot_bomb.lec"));
    ASSERT_EQ(ripper.costume_count, 1);
    browser_state state;
    // Counted once per slot, the pictures would come to almost 4 GB, far over the limit, so
    // loading also shows that a shared picture is weighed once.
    ASSERT_TRUE(load_current_costume(ripper, state)) << (messages.empty() ? "" : messages[0]);
    BITMAP *shared = ripper.images[0][0].bitmap;
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->w, 500);
    EXPECT_EQ(shared->h, 510);
    for (int t = 0; t < 15; ++t) {
        ASSERT_EQ(ripper.tables[t].image_count, 256) << "table " << t;
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(ripper.images[t][i].bitmap, shared) << "table " << t << " slot " << i;
    }
    EXPECT_TRUE(messages.empty());
}

TEST_P(DecoderTest, DamagedCostumesNeverBreakTheDecoder)
{
    // Costumes in both layouts with several images, damaged at random: the
    // decoder either succeeds with consistent images or reports a message,
    // and never reads past the buffer (run under the sanitizers to see it).
    std::vector<std::vector<std::uint8_t>> originals;
    for (bool dott : {false, true})
        for (bool colors32 : {false, true}) {
            costume_builder cb(dott, colors32);
            // The run bytes are chosen to fill the pictures with either number of colours: 0x35 is
            // 5 pixels of colour 3 or of colour 6, and 0x30 0x07 adds 7 more to make the 12 of a 3
            // by 4 picture.
            std::size_t a = cb.add_image(3, 4, -1, -2, {0x35, 0x30, 0x07});
            std::size_t b = cb.add_image(2, 2, 5, 5, {0x14});
            std::size_t c = cb.add_image(40, 1, 0, 0, {0x20, 40});
            cb.layout_tables({{a, 0, b}, {c}, {}, {b, a}});
            originals.push_back(cb.finish());
        }

    // The fixed seed repeats the same damage in each run, so the round number in a failure is
    // enough to find the case again.
    std::mt19937 rng(20261215);
    for (int round = 0; round < 1500; ++round) {
        std::vector<std::uint8_t> damaged = originals[std::size_t(round) % originals.size()];
        const int changes = 1 + int(rng() % 4);
        // A cut can leave just the 4 bytes of the tag. The size check then ends the loop, as the
        // modulo below would otherwise divide by zero.
        for (int i = 0; i < changes && damaged.size() > 4; ++i) {
            const std::size_t at = 4 + rng() % (damaged.size() - 4);   // keep the tag
            switch (rng() % 3) {
            case 0: damaged[at] = std::uint8_t(rng()); break;
            case 1: damaged[at] ^= std::uint8_t(1u << (rng() % 8)); break;
            default: damaged.resize(at); break;
            }
        }
        SCOPED_TRACE(round);
        // Cleaning up at the start of a round also covers rounds that failed and left the loop
        // body through continue.
        destroy_costume_bitmaps(ripper);
        messages.clear();
        install_file_buffer(damaged);
        if (!decode_costume(ripper, 0)) {
            ASSERT_EQ(messages.size(), 1u);
            continue;
        }
        ASSERT_TRUE(messages.empty());
        for (int j = 0; j < max_tables; ++j) {
            ASSERT_GE(ripper.tables[j].image_count, 0);
            ASSERT_LE(ripper.tables[j].image_count, max_images);
            // All slots are looked at, including those past the count, which must not keep a
            // picture from an earlier round.
            for (int i = 0; i < max_images; ++i) {
                const image_record &img = ripper.images[j][i];
                // valid and bitmap have to agree in each slot, so code using the ripper may test
                // either of them.
                ASSERT_EQ(img.valid, img.bitmap != nullptr);
                if (i >= ripper.tables[j].image_count) {
                    ASSERT_FALSE(img.valid);
                } else if (img.valid) {
                    ASSERT_EQ(img.bitmap->w, img.width);
                    ASSERT_EQ(img.bitmap->h, img.height);
                }
            }
        }
    }
}

// Ends the test names in depth15, depth16 and so on instead of an index, so a failure names its
// depth. The names must be unique and made of letters, digits or underscores.
std::string depth_name(const ::testing::TestParamInfo<int> &info)
{
    return "depth" + std::to_string(info.param);
}

INSTANTIATE_TEST_SUITE_P(Depths, DecoderTest, ::testing::Values(15, 16, 24, 32), depth_name);
// CodeByteTest inherits from DecoderTest but is a suite of its own, so its tests run only with an
// instantiation of their own.
INSTANTIATE_TEST_SUITE_P(Depths, CodeByteTest, ::testing::Values(15, 16, 24, 32), depth_name);

}   // namespace
