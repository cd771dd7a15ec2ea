// The charset codec: CHAR blocks built here as a compiler lays them out,
// decoded to their glyphs and encoded back byte for byte.
#include "charset.h"

#include "charset_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using charset_fixture::char_block;
using charset_fixture::glyph_art;

namespace {

std::vector<std::uint8_t> pixels_of(const std::vector<std::string> &rows)
{
    std::vector<std::uint8_t> out;
    for (const std::string &row : rows)
        for (const char c : row)
            out.push_back(std::uint8_t(charset_fixture::colour_of(c)));
    return out;
}

charset decoded(const lec::bytes &block)
{
    const outcome<charset> c = decode_charset(block.data(), block.size());
    EXPECT_TRUE(c.ok()) << c.error;
    return c.value;
}

}   // namespace

// Every depth the format has: the glyphs come out as drawn, and both the
// block kept and one laid out anew are the builder's bytes.
TEST(Charset, EachDepthDecodesAndEncodesByteForByte)
{
    struct depth_case {
        int bits;
        std::vector<std::string> a, b;
    } cases[] = {
        {1, {"1.1", ".1.", "1.1"}, {"11111", "....1"}},
        {2, {"3.1", ".2.", "1.3"}, {"12", "30", "03"}},
        {4, {"f.1", ".a.", "1.5"}, {"9"}},
        {8, {"9.1", ".2.", "1.3"}, {"12"}},
    };
    for (const depth_case &c : cases) {
        SCOPED_TRACE("bits " + std::to_string(c.bits));
        const lec::bytes block =
            char_block(c.bits, 9, {{0x41, c.a, 0, 1}, {0x42, c.b, -1, -2}, {0x20, {}, 0, 0, 4}}, {1, 2, 3}, 20);
        const charset font = decoded(block);
        EXPECT_EQ(font.bits_per_pixel, c.bits);
        EXPECT_EQ(font.line_height, 9);
        EXPECT_EQ(font.count, 0x43);
        EXPECT_EQ(font.colour_map[0], 1);
        EXPECT_EQ(font.colour_map[2], 3);
        const charset_glyph &a = font.glyphs[0x41];
        ASSERT_TRUE(a.present);
        EXPECT_EQ(a.width, 3);
        EXPECT_EQ(a.height, 3);
        EXPECT_EQ(a.y, 1);
        EXPECT_EQ(a.pixels, pixels_of(c.a));
        const charset_glyph &b = font.glyphs[0x42];
        EXPECT_EQ(b.x, -1);
        EXPECT_EQ(b.y, -2);
        EXPECT_EQ(b.pixels, pixels_of(c.b));
        EXPECT_TRUE(font.glyphs[0x20].present);
        EXPECT_EQ(font.glyphs[0x20].width, 4);
        EXPECT_EQ(font.glyphs[0x20].height, 0);
        EXPECT_FALSE(font.glyphs[0x40].present);

        const outcome<std::vector<std::uint8_t>> kept = encode_charset(font);
        ASSERT_TRUE(kept.ok()) << kept.error;
        EXPECT_EQ(kept.value, block);
        charset fresh = font;
        fresh.stored.clear();
        const outcome<std::vector<std::uint8_t>> anew = encode_charset(fresh);
        ASSERT_TRUE(anew.ok()) << anew.error;
        EXPECT_EQ(anew.value, block);
    }
}

// Bytes the format leaves free (the pad bits of a glyph's last byte) stay
// as they were while nothing changes, and go once a glyph is edited.
TEST(Charset, UnchangedValueKeepsTheStoredBytes)
{
    lec::bytes block = char_block(1, 8, {{0x41, {"1.1"}}});
    block.back() |= 0x01;   // a pad bit set
    charset font = decoded(block);
    EXPECT_EQ(encode_charset(font).value, block);
    font.glyphs[0x41].pixels = {1, 1, 1};
    EXPECT_EQ(encode_charset(font).value, char_block(1, 8, {{0x41, {"111"}}}));
}

// Edits as the import makes them: a glyph taller than the line, a new one
// past the offset table (which grows with its count), a removed one; both
// sizes follow the block.
TEST(Charset, EditsGrowTheTableAndBothSizes)
{
    const lec::bytes block = char_block(2, 4, {{0x41, {"12", "21"}}, {0x42, {"3"}}}, {}, 15);
    charset font = decoded(block);
    font.glyphs[0x41] = {true, 2, 6, 0, -3, pixels_of({"12", "21", "33", "..", "1.", ".1"})};
    font.glyphs[0x42] = {};
    font.glyphs[0x82] = {true, 3, 2, 1, 0, pixels_of({"123", "321"})};
    const outcome<std::vector<std::uint8_t>> out = encode_charset(font);
    ASSERT_TRUE(out.ok()) << out.error;
    EXPECT_EQ(
        out.value,
        char_block(2, 4, {{0x41, {"12", "21", "33", "..", "1.", ".1"}, 0, -3}, {0x82, {"123", "321"}, 1, 0}}, {}, 15));
    const charset back = decoded(out.value);
    EXPECT_EQ(back.count, 0x83);
    EXPECT_FALSE(back.glyphs[0x42].present);
    EXPECT_EQ(back.glyphs[0x82], font.glyphs[0x82]);
}

TEST(Charset, RefusesWhatTheFormatCannotHold)
{
    const charset base = decoded(char_block(2, 8, {{0x41, {"12"}}}));
    struct refusal {
        const char *name;
        void (*edit)(charset &);
        const char *says;
    } cases[] = {
        {"number past the depth", [](charset &c) { c.glyphs[0x41].pixels[1] = 4; },
         "glyph 41: pixel (1, 0) has colour number 4, more than 2 bits per pixel hold"},
        {"too wide", [](charset &c) { c.glyphs[0x41] = {true, 256, 1, 0, 0, std::vector<std::uint8_t>(256)}; },
         "at most 255 a side"},
        {"offset out of a byte", [](charset &c) { c.glyphs[0x41].x = 128; }, "are not from -128 to 127"},
        {"depth", [](charset &c) { c.bits_per_pixel = 3; }, "3 bits per pixel are not 1, 2, 4 or 8"},
        {"pixels and size disagree", [](charset &c) { c.glyphs[0x41].width = 3; }, "2 pixels for a glyph of 3 x 1"},
    };
    for (const refusal &r : cases) {
        SCOPED_TRACE(r.name);
        charset c = base;
        r.edit(c);
        const outcome<std::vector<std::uint8_t>> out = encode_charset(c);
        ASSERT_FALSE(out.ok());
        EXPECT_NE(out.error.find(r.says), std::string::npos) << out.error;
    }
}

// Damaged blocks are refused with their reason, never read past.
TEST(Charset, DamagedBlocksAreRefused)
{
    const lec::bytes good = char_block(1, 8, {{0x41, {"1111", "1111"}}});
    struct damage {
        const char *name;
        std::size_t at;
        std::uint8_t value;
        const char *says;
    } cases[] = {
        {"tag", 0, 'X', "not a charset"},
        {"size past the bytes", 7, 0xff, "is not from 33"},
        {"depth", 29, 3, "bits per pixel are not 1, 2, 4 or 8"},
        {"count past 256", 32, 2, "more than 256"},
        {"table past the block", 31, 0xff, "offset table"},
        {"offset past the block", 33 + 4 * 0x41 + 1, 0x7f, "lies past"},
        {"glyph past the block", 33 + 4 * 0x42 + 1, 0x40, "need"},   // its height: 64 rows
    };
    for (const damage &d : cases) {
        SCOPED_TRACE(d.name);
        lec::bytes bad = good;
        bad[d.at] = d.value;
        const outcome<charset> c = decode_charset(bad.data(), bad.size());
        ASSERT_FALSE(c.ok());
        EXPECT_NE(c.error.find(d.says), std::string::npos) << c.error;
    }
    for (std::size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_FALSE(decode_charset(good.data(), cut).ok()) << cut;
}
