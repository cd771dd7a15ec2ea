/*
 * Feeds hand-built bitmap files to tv::decodeBmp and checks the outcome down to the pixel or the
 * error message. Tables of cases drive parameterised tests: a case describes a Bmp, build turns it
 * into bytes, the decoder runs, and argb folds the result into words to compare with the expected
 * ones. Damaged files must instead end in a FormatError that names the reason. Further tests probe
 * how much data a large run-length picture needs and read back what WriteBMP32ToStream wrote.
 * Expected pictures are listed top row first, whatever order the file stores.
 */
#include "BMPTools.h"
#include "BitmapDecoder.h"
#include "Errors.h"
#include "support/BmpBuilder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

using namespace bmptest;

namespace {

// Expected colours are written without alpha and combined with this by OR. Black has no colour
// bits, so opaque black is the alpha byte alone.
constexpr std::uint32_t kOpaque = 0xFF000000u;
constexpr std::uint32_t kBlack = kOpaque;

// The decoded pixels as 0xAARRGGBB, top row first.
std::vector<std::uint32_t> argb(const tv::DecodedImage &img)
{
    std::vector<std::uint32_t> out;
    // The decoder's bytes run blue, green, red, alpha: 56 34 12 FF becomes 0xFF123456. The bound i
    // + 3 keeps the loop inside the array even if the size were not a multiple of 4.
    for (std::size_t i = 0; i + 3 < img.pixels.size(); i += 4)
        out.push_back(std::uint32_t(img.pixels[i + 3]) << 24 | std::uint32_t(img.pixels[i + 2]) << 16 |
                      std::uint32_t(img.pixels[i + 1]) << 8 | img.pixels[i]);
    return out;
}

// Turns colour indices into the words argb yields, through the builder's kColours. The index is
// not checked, so a case may use just those that kColours holds; one beyond the file's own table
// has to be written as the colour it should read as.
std::vector<std::uint32_t> opaque(const std::vector<int> &indices)
{
    std::vector<std::uint32_t> out;
    for (int i : indices)
        out.push_back(kOpaque | kColours[i]);
    return out;
}

std::string hex(const std::vector<std::uint32_t> &px)
{
    std::string s;
    for (auto p : px) {
        // Eight digits, a space and the terminating zero take 10 of the 12 bytes.
        char buf[12];
        std::snprintf(buf, sizeof buf, "%08X ", p);
        s += buf;
    }
    return s;
}

// ---------------------------------------------------------------------------
// Accepted variants, decoded to exact pixels.

struct Variant {
    std::string name;
    Bytes file;
    int width;
    int height;
    std::vector<std::uint32_t> pixels; // 0xAARRGGBB, top row first
};

// GoogleTest finds this overload by the type's namespace and uses it to show the parameter, so a
// failure names the case instead of dumping the bytes of the struct.
void PrintTo(const Variant &v, std::ostream *os) { *os << v.name; }

// For files whose rows the builder encodes from b.indices: the same indices give both the file and
// the expected picture. A top-down bitmap has a negative height in its header but must decode to a
// positive one, hence the absolute value.
Variant variant(std::string name, const Bmp &b)
{
    return {std::move(name), build(b), b.width, std::abs(b.height), opaque(b.indices)};
}

// Overrides the number of colour table entries and leaves the indices alone, so a full 16-entry
// table must decode to the same picture as a short one.
Bmp withTable(Bmp b, int entries)
{
    b.paletteSize = entries;
    return b;
}

// The long list takes its expectations from variant(). The blocks after it cover files that are
// changed after building or bring their own encoded data, so most of them spell out the size and
// pixels themselves.
std::vector<Variant> variants()
{
    std::vector<Variant> v = {
        variant("core 1 bit", indexed(12, 1, 2)),
        variant("core 4 bit", indexed(12, 4, 8)),
        variant("core 8 bit", indexed(12, 8, 8)),
        variant("core 24 bit", direct(12, 24)),
        variant("info 1 bit", indexed(40, 1, 2)),
        variant("info 4 bit", indexed(40, 4, 8)),
        variant("info 4 bit full table", withTable(indexed(40, 4, 8), 16)),
        variant("info 8 bit", indexed(40, 8, 8)),
        variant("info 8 bit short table", indexed(40, 8, 6)),
        variant("info 16 bit 5-5-5", direct(40, 16)),
        variant("info 16 bit bit fields 5-6-5", direct(40, 16, BI_BITFIELDS, k565)),
        variant("info 16 bit bit fields 5-5-5", direct(40, 16, BI_BITFIELDS, k555)),
        variant("info 24 bit", direct(40, 24)),
        variant("info 32 bit", direct(40, 32)),
        variant("info 32 bit bit fields BGR", direct(40, 32, BI_BITFIELDS, {0x00FF0000, 0x0000FF00, 0x000000FF})),
        variant("info 32 bit bit fields RGB", direct(40, 32, BI_BITFIELDS, {0x000000FF, 0x0000FF00, 0x00FF0000})),
        variant("info 32 bit alpha bit fields", direct(40, 32, BI_ALPHABITFIELDS, kBGRA)),
        variant("V2 52 bytes 16 bit bit fields", direct(52, 16, BI_BITFIELDS, k565)),
        variant("V2 52 bytes 32 bit bit fields", direct(52, 32, BI_BITFIELDS, {0xFF, 0xFF00, 0xFF0000})),
        variant("V3 56 bytes 32 bit bit fields", direct(56, 32, BI_BITFIELDS, kRGBA)),
        variant("V3 56 bytes 8 bit", indexed(56, 8, 8)),
        variant("header of 44 bytes 24 bit", direct(44, 24)),
        variant("header of 200 bytes 4 bit", indexed(200, 4, 8)),
        variant("OS/2 64 bytes 24 bit", direct(64, 24)),
        variant("OS/2 64 bytes 1 bit", indexed(64, 1, 2)),
        variant("V4 108 bytes 8 bit", indexed(108, 8, 8)),
        variant("V4 108 bytes 16 bit bit fields", direct(108, 16, BI_BITFIELDS, k565)),
        variant("V4 108 bytes 32 bit bit fields", direct(108, 32, BI_BITFIELDS, kBGRA)),
        variant("V5 124 bytes 24 bit", direct(124, 24)),
        variant("V5 124 bytes 32 bit bit fields", direct(124, 32, BI_BITFIELDS, kRGBA)),
        variant("top-down 1 bit", topDown(indexed(40, 1, 2))),
        variant("top-down 4 bit", topDown(indexed(40, 4, 8))),
        variant("top-down 8 bit", topDown(indexed(40, 8, 8))),
        variant("top-down 16 bit", topDown(direct(40, 16, BI_BITFIELDS, k565))),
        variant("top-down 24 bit", topDown(direct(40, 24))),
        variant("top-down 32 bit", topDown(direct(40, 32))),
        variant("top-down V5 32 bit", topDown(direct(124, 32, BI_BITFIELDS, kBGRA))),
    };
    // Rows whose bits cross byte boundaries and need padding to 4 bytes.
    {
        // 37 one-bit pixels need 5 bytes, padded to 8 in the file. The last byte holds 5 pixels
        // and 3 unused bits, which must not show up as extra columns.
        Bmp b = indexed(40, 1, 2);
        b.width = 37;
        b.height = 3;
        b.indices.clear();
        // i * 7 % 3 equals i % 3, so the indices repeat 0, 1, 0. As 37 is not a multiple of 3, the
        // pattern shifts from row to row: the rows start 010, 100 and 001, and a mix-up of rows
        // would be noticed.
        for (int i = 0; i < 37 * 3; ++i)
            b.indices.push_back(i * 7 % 3 % 2);
        v.push_back(variant("1 bit, 37 wide", b));
        // Five 4-bit pixels fill two and a half bytes, padded to 4. The height stays at the
        // builder's 2 rows, hence ten indices.
        Bmp c = indexed(40, 4, 8);
        c.width = 5;
        c.indices = {1, 2, 3, 4, 5, 6, 7, 0, 1, 2};
        v.push_back(variant("4 bit, 5 wide", c));
        // 5 * 3 = 15 bytes per row, so a single byte of padding separates the rows.
        Bmp d = direct(40, 24);
        d.width = 5;
        d.indices = {1, 2, 3, 4, 5, 6, 7, 0, 1, 2};
        v.push_back(variant("24 bit, 5 wide", d));
    }
    {
        // The run-length pictures come from encoded data in the builder, so their pixels are
        // written out here by hand.
        const Bmp b = rle8();
        v.push_back({"RLE8", build(b), 6, 3, opaque({2, 2, 2, 2, 2, 2, 0, 0, 3, 3, 3, 3, 1, 1, 1, 2, 3, 2})});
        v.push_back({"RLE4", build(rle4()), 7, 2, opaque({3, 0, 3, 0, 3, 0, 3, 1, 2, 1, 2, 3, 3, 3})});
    }
    {
        // An index that the short table does not hold reads as black.
        Bmp b = indexed(40, 8, 3);
        // The table holds entries 0 to 2. Index 3 is the first one outside, 255 the largest a byte
        // can hold; all three that miss are expected as index 0, the black entry.
        b.indices = {0, 1, 2, 3, 7, 255};
        v.push_back({"8 bit index beyond the table", build(b), 3, 2, opaque({0, 1, 2, 0, 0, 0})});
    }
    {
        // bfOffBits 0: the pixels follow the colour table of biClrUsed entries.
        const Bmp b = indexed(40, 4, 6);
        // With the offset at 10 cleared, the decoder has to work it out: 14 + 40 + 6 * 4 = 78.
        // Assuming the 16 entries a 4-bit table can have would give 118 and miss the pixels.
        Bytes f = build(b);
        set32(f, 10, 0);
        v.push_back({"bfOffBits 0", f, 3, 2, opaque(b.indices)});
    }
    {
        // Filler between the colour table and the pixels.
        const Bmp b = indexed(40, 8, 8);
        Bytes f = build(b);
        // Two bytes of the little-endian offset are enough for a file this small. It must be read
        // before the filler goes in: 14 + 40 + 8 * 4 = 86 becomes 91, an odd offset, so the pixels
        // are not aligned either.
        const std::size_t off = f[10] | f[11] << 8;
        f.insert(f.begin() + std::ptrdiff_t(off), {0xAA, 0xBB, 0xCC, 0xDD, 0xEE});
        set32(f, 10, std::uint32_t(off + 5));
        v.push_back({"gap before the pixels", f, 3, 2, opaque(b.indices)});
    }
    {
        // bfOffBits inside the colour table: the entries from there on are
        // pixel data, not colours. Table of 8, pixels start after entry 4.
        Bmp b = indexed(40, 8, 8);
        b.indices.clear();
        // Rows of three pixels and one padding byte. The indices are cleared so that these bytes
        // alone describe the picture.
        b.data = {0, 1, 5, 0, 3, 4, 7, 0}; // stored bottom row first
        Bytes f = build(b);
        const std::size_t tableStart = 14 + 40;
        // Cuts entries 4 to 7 out, bytes 70 to 85, so the pixels move up to 70 while the header
        // still announces 8 colours.
        f.erase(f.begin() + std::ptrdiff_t(tableStart + 4 * 4), f.begin() + std::ptrdiff_t(tableStart + 8 * 4));
        set32(f, 10, std::uint32_t(tableStart + 4 * 4));
        // Indices 4, 5 and 7 now lie outside the four entries left and read as black: the top row
        // 3, 4, 7 becomes 3, 0, 0 and the bottom row 0, 1, 5 becomes 0, 1, 0.
        v.push_back({"bfOffBits inside the colour table", f, 3, 2, opaque({3, 0, 0, 0, 1, 0})});
    }
    {
        // A picture without rows or columns is an empty picture.
        Bmp b = direct(40, 24);
        b.height = 0;
        b.indices.clear();
        v.push_back({"height 0", build(b), 3, 0, {}});
        // The same Bmp can be reused because build has already turned the first case into bytes of
        // its own.
        b.width = 0;
        b.height = 5;
        v.push_back({"width 0", build(b), 0, 5, {}});
        // The run-length data stays in the file, but with no rows there is nowhere to paint it.
        Bmp r = rle8();
        r.height = 0;
        v.push_back({"RLE8 height 0", build(r), 6, 0, {}});
    }
    return v;
}

class AcceptsVariant : public ::testing::TestWithParam<Variant> {};

TEST_P(AcceptsVariant, DecodesExactPixels)
{
    // The sizes are checked with ASSERT, so a wrong one stops the test before the pixel
    // comparison, where it would show up as a long and misleading dump.
    const Variant &v = GetParam();
    const tv::DecodedImage img = tv::decodeBmp(v.file);
    ASSERT_EQ(img.width, v.width);
    ASSERT_EQ(img.height, v.height);
    ASSERT_EQ(img.pixels.size(), std::size_t(v.width) * std::size_t(v.height) * 4);
    EXPECT_EQ(argb(img), v.pixels) << "got  " << hex(argb(img)) << "\nwant " << hex(v.pixels);
}

INSTANTIATE_TEST_SUITE_P(Files, AcceptsVariant, ::testing::ValuesIn(variants()));

// ---------------------------------------------------------------------------
// Bit fields: channel widths other than 8 bits widen to the full 0..255
// range, and an alpha mask is honoured.

struct MaskCase {
    const char *name;
    std::uint16_t bits;
    std::uint32_t compression;
    std::uint32_t headerSize;
    // Red, green, blue and, where there is a fourth, alpha. Empty for BI_RGB, where the decoder
    // uses its fixed layout; the V5 plain case fills them in to show that they are then ignored.
    std::vector<std::uint32_t> masks;
    std::vector<std::uint32_t> raw; // stored pixels of a 1-row picture
    std::vector<std::uint32_t> want;
};

void PrintTo(const MaskCase &c, std::ostream *os) { *os << c.name; }

class BitFieldPixels : public ::testing::TestWithParam<MaskCase> {};

// Builds a one-row picture from the raw pixel values, bypassing the builder's own encoding of
// indices, so a case controls every bit of a pixel.
TEST_P(BitFieldPixels, ScaleAndAlpha)
{
    const MaskCase &c = GetParam();
    Bmp b = direct(c.headerSize, c.bits, c.compression, c.masks);
    b.width = int(c.raw.size());
    b.height = 1;
    b.indices.clear();
    for (auto p : c.raw)
        c.bits == 16 ? put16(b.data, std::uint16_t(p)) : put32(b.data, p);
    // Rows are stored in multiples of 4 bytes: three 16-bit pixels take 6 bytes and get 2 more.
    // Without them the row would count as cut short.
    while (b.data.size() % 4)
        b.data.push_back(0);
    const tv::DecodedImage img = tv::decodeBmp(build(b));
    EXPECT_EQ(argb(img), c.want) << "got " << hex(argb(img));
}

// Channels below 8 bits are scaled and rounded: 16 of 31 is 131.6, giving 132 or 0x84. Wider ones
// keep their top 8 bits: in the 10-bit case red 512 gives 0x80, green 4 gives 1, and blue 3 gives
// 0 where rounding 3 * 255 / 1023 would give 1. In the RGBA case 0x40563412 holds red in its
// lowest byte, so it reads as 0x40123456.
INSTANTIATE_TEST_SUITE_P(
    Masks, BitFieldPixels,
    ::testing::Values(
        // 5 bits: 31 -> 255, 16 -> 132 (rounded), 1 -> 8; a plain shift would give 248, 128, 8.
        MaskCase{"5-5-5 plain", 16, BI_RGB, 40, {}, {0x7FFF, 0x4210, 0x0421}, {0xFFFFFFFF, 0xFF848484, 0xFF080808}},
        // 6-bit green: 63 -> 255, 32 -> 130.
        MaskCase{"5-6-5", 16, BI_BITFIELDS, 40, k565, {0xFFFF, 0x0400, 0xF800}, {0xFFFFFFFF, 0xFF008200, 0xFFFF0000}},
        // Narrow channels: 1 and 2 bits.
        MaskCase{"1-2-1 in 16 bits",
                 16,
                 BI_BITFIELDS,
                 40,
                 {0x8, 0x6, 0x1},
                 {0xF, 0x4, 0x2},
                 {0xFFFFFFFF, 0xFF00AA00, 0xFF005500}},
        // 10 bits: the top 8 bits.
        MaskCase{"10-10-10 in 32 bits",
                 32,
                 BI_BITFIELDS,
                 40,
                 {0x3FF00000, 0x000FFC00, 0x000003FF},
                 {0x3FFFFFFF, 0x20000000 | 0x00001000 | 0x3},
                 {0xFFFFFFFF, 0xFF800100}},
        // The fourth byte of a plain 32-bit pixel is not alpha.
        MaskCase{"32 bit plain ignores the fourth byte",
                 32,
                 BI_RGB,
                 40,
                 {},
                 {0x00123456, 0x80FFFFFF},
                 {0xFF123456, 0xFFFFFFFF}},
        // Nor is it with a V5 header whose mask fields are not in use.
        MaskCase{"V5 plain 32 bit ignores its alpha mask", 32, BI_RGB, 124, kBGRA, {0x00123456}, {0xFF123456}},
        MaskCase{"V5 32 bit alpha",
                 32,
                 BI_BITFIELDS,
                 124,
                 kBGRA,
                 {0x00123456, 0x80FFFFFF, 0xFF000000},
                 {0x00123456, 0x80FFFFFF, 0xFF000000}},
        MaskCase{"V3 32 bit alpha, RGBA order", 32, BI_BITFIELDS, 56, kRGBA, {0x40563412}, {0x40123456}},
        MaskCase{
            "40-byte header with bit fields has no alpha", 32, BI_BITFIELDS, 40, kBGRA, {0x00123456}, {0xFF123456}},
        // 1-bit alpha of 1-5-5-5.
        MaskCase{"16 bit alpha bit fields 1-5-5-5",
                 16,
                 BI_ALPHABITFIELDS,
                 40,
                 {0x7C00, 0x03E0, 0x001F, 0x8000},
                 {0x7FFF, 0xFC00},
                 {0x00FFFFFF, 0xFFFF0000}},
        // An alpha mask beyond a 16-bit pixel holds nothing: opaque.
        MaskCase{"V4 16 bit alpha mask outside the pixel",
                 16,
                 BI_BITFIELDS,
                 108,
                 {0xF800, 0x07E0, 0x001F, 0xFF000000},
                 {0x001F},
                 {0xFF0000FF}}));

// ---------------------------------------------------------------------------
// Run-length data off the picture's edges: clipped, never written outside
// the array, the rest of the picture stays opaque black.

struct RleCase {
    const char *name;
    bool fourBits;
    int width;
    int height;
    // Encoded run-length data, painted from the bottom row upwards. Empty means a file that ends
    // where its pixel data would begin.
    Bytes data;
    std::vector<int> want; // colour indices 0-3, top row first
};

void PrintTo(const RleCase &c, std::ostream *os) { *os << c.name; }

class RleEdges : public ::testing::TestWithParam<RleCase> {};

// Checks the whole picture, so a pixel painted past an edge and wrapped into another row is seen,
// as is one that should have stayed black.
TEST_P(RleEdges, ClipsAndStops)
{
    const RleCase &c = GetParam();
    Bmp b;
    b.width = c.width;
    b.height = c.height;
    b.bits = c.fourBits ? 4 : 8;
    b.compression = c.fourBits ? BI_RLE4 : BI_RLE8;
    b.paletteSize = 4;
    b.data = c.data.empty() ? Bytes{0xEE} : c.data; // the builder encodes rows of its own for no data
    Bytes file = build(b);
    // Takes the stand-by byte 0xEE off again. It was needed to keep the builder from encoding
    // rows, and as the last byte of the file it can be dropped without touching the headers.
    if (c.data.empty())
        file.pop_back();
    const tv::DecodedImage img = tv::decodeBmp(file);
    EXPECT_EQ(argb(img), opaque(c.want)) << "got " << hex(argb(img));
}

// The first case, traced: 5,1 paints three pixels of the bottom row and drops two; 0,0 moves up a
// line; 1,2 paints one pixel; 0,1 ends the bitmap. Top row first that is 2 0 0, then 1 1 1. In the
// last case the delta 1,1 moves one right and one up, so 2 and 3 land in columns 1 and 2 of the
// middle row, and the end of line returns to column 0.
INSTANTIATE_TEST_SUITE_P(
    Runs, RleEdges,
    ::testing::Values(
        // A run longer than the row is cut at the edge; it does not wrap.
        RleCase{"RLE8 run past the right edge", false, 3, 2, {5, 1, 0, 0, 1, 2, 0, 1}, {2, 0, 0, 1, 1, 1}},
        // What is left of the line after the edge stays off the picture.
        RleCase{"RLE8 absolute run past the right edge",
                false,
                2,
                2,
                {0, 3, 1, 2, 3, 0, 1, 3, 0, 0, 1, 3, 0, 1},
                {3, 0, 1, 2}},
        RleCase{"RLE4 run past the right edge", true, 3, 2, {7, 0x12, 0, 0, 1, 0x30, 0, 1}, {3, 0, 0, 1, 2, 1}},
        RleCase{"RLE4 absolute run past the right edge, odd count",
                true,
                2,
                2,
                {0, 5, 0x12, 0x31, 0x20, 0, 1, 0x30, 0, 0, 1, 0x30, 0, 1},
                {3, 0, 1, 2}},
        // Deltas that leave the picture: to the right, then a run at the edge.
        RleCase{
            "RLE8 delta past the right edge", false, 3, 2, {0, 2, 9, 0, 2, 1, 0, 0, 1, 3, 0, 1}, {3, 0, 0, 0, 0, 0}},
        // Up past the top: everything after is dropped.
        RleCase{"RLE8 delta past the top", false, 3, 2, {1, 1, 0, 2, 0, 200, 3, 2, 0, 1}, {0, 0, 0, 1, 0, 0}},
        // More lines than the picture has.
        RleCase{"RLE8 too many lines", false, 2, 1, {2, 1, 0, 0, 2, 2, 0, 0, 2, 3, 0, 1}, {1, 1}},
        // Data that ends without an end-of-bitmap mark, mid-run or mid-delta.
        RleCase{"RLE8 no end of bitmap", false, 3, 2, {2, 1, 0, 0, 1, 2}, {2, 0, 0, 1, 1, 0}},
        RleCase{"RLE8 absolute run cut short", false, 4, 1, {0, 4, 1, 2}, {1, 2, 0, 0}},
        RleCase{"RLE4 absolute run cut short", true, 4, 1, {0, 4, 0x12}, {1, 2, 0, 0}},
        RleCase{"RLE8 delta cut short", false, 2, 1, {1, 3, 0, 2, 1}, {3, 0}},
        RleCase{"RLE8 odd byte at the end", false, 2, 1, {2, 1, 0}, {1, 1}},
        RleCase{"RLE8 no data at all", false, 2, 2, {}, {0, 0, 0, 0}},
        // Absolute runs are padded to 16 bits: 3 bytes + 1 filler, then a run.
        RleCase{"RLE8 absolute run padding", false, 5, 1, {0, 3, 1, 2, 3, 0xEE, 2, 1, 0, 1}, {1, 2, 3, 1, 1}},
        // RLE4: 5 nibbles = 3 bytes + 1 filler; 4 nibbles = 2 bytes, no filler.
        RleCase{"RLE4 absolute run padding",
                true,
                9,
                1,
                {0, 5, 0x12, 0x31, 0x20, 0xEE, 0, 4, 0x33, 0x11, 0, 1},
                {1, 2, 3, 1, 2, 3, 3, 1, 1}},
        // Delta then end of line continues at the start of the next line.
        RleCase{"RLE4 delta and end of line",
                true,
                4,
                3,
                {0, 2, 1, 1, 2, 0x23, 0, 0, 4, 0x11, 0, 1},
                {1, 1, 1, 1, 0, 2, 3, 0, 0, 0, 0, 0}}));

// ---------------------------------------------------------------------------
// Refusals: every file outside the accepted set gives a FormatError that
// says it is not a valid bitmap and why.

struct Refusal {
    std::string name;
    Bytes file;
    // Kept short on purpose where several messages share a wording; it must still be specific
    // enough to tell this refusal from the others that the same file could run into.
    std::string reason; // part of the message
};

void PrintTo(const Refusal &r, std::ostream *os) { *os << r.name; }

Bytes concat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// The first n bytes, as a file cut short. n must not exceed the size of f, since the range is not
// checked.
Bytes left(const Bytes &f, std::size_t n) { return Bytes(f.begin(), f.begin() + std::ptrdiff_t(n)); }

// A case should be damaged in one respect and valid otherwise, or a different check may refuse it
// first and the reason will not match.
std::vector<Refusal> refusals()
{
    const Bmp good = direct(40, 24);
    const Bytes ok = build(good);
    // Changes the description before building, so the builder lays out a file to suit. patched
    // instead overwrites a field of the finished file at a byte offset, which leaves the rest of
    // the bytes as they were.
    const auto withFile = [](Bmp b, auto change) {
        change(b);
        return build(b);
    };
    // Offsets 18 and 22 are width and height in a 40-byte header. At 4 bytes a pixel this would
    // need 40 GB, so it has to be refused before memory is asked for.
    const auto huge = [](Bytes f) {
        set32(f, 18, 100000);
        set32(f, 22, 100000);
        return f;
    };
    std::vector<Refusal> r = {
        {"empty", {}, "no \"BM\" signature"},
        {"one byte", {'B'}, "no \"BM\" signature"},
        {"no BM", concat({'X', 'X'}, Bytes(ok.begin() + 2, ok.end())), "no \"BM\" signature"},
        {"BA signature", concat({'B', 'A'}, Bytes(ok.begin() + 2, ok.end())), "no \"BM\" signature"},
        {"file header cut", left(ok, 10), "file header cut short"},
        {"file header only", left(ok, 14), "file header cut short"},
        {"info header cut", left(ok, 30), "header cut short"},
        {"core header cut", left(build(direct(12, 24)), 20), "header cut short"},
        {"header size beyond the file", patched(good, 14, 0x7FFFFFFF, 4), "header cut short"},
        {"header size 4 GB", patched(good, 14, 0xFFFFFFFF, 4), "header cut short"},
        {"bits 7", patched(good, 28, 7, 2), "7 bits per pixel"},
        {"bits 0", patched(good, 28, 0, 2), "0 bits per pixel"},
        {"bits 2", withFile(indexed(40, 1, 2), [](Bmp &b) { b.bits = 2; }), "2 bits per pixel"},
        {"bits 64", patched(good, 28, 64, 2), "64 bits per pixel"},
        {"core bits 16", withFile(direct(12, 16), [](Bmp &) {}), "16 bits per pixel"},
        {"core bits 32", withFile(direct(12, 32), [](Bmp &) {}), "32 bits per pixel"},
        {"planes 2", patched(good, 26, 2, 2), "2 colour planes"},
        {"planes 0", patched(good, 26, 0, 2), "0 colour planes"},
        {"core planes 3", patched(direct(12, 24), 22, 3, 2), "3 colour planes"},
        {"RLE8 at 24 bit", patched(good, 30, BI_RLE8, 4), "RLE8 compression at 24 bits"},
        {"RLE4 at 8 bit", patched(indexed(40, 8, 8), 30, BI_RLE4, 4), "RLE4 compression at 8 bits"},
        {"RLE8 at 4 bit", patched(indexed(40, 4, 8), 30, BI_RLE8, 4), "RLE8 compression at 4 bits"},
        {"bit fields at 24 bit", build(direct(40, 24, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF})), "bit fields at 24"},
        {"bit fields at 8 bit", patched(indexed(40, 8, 8), 30, BI_BITFIELDS, 4), "bit fields at 8"},
        {"alpha bit fields at 4 bit", patched(indexed(40, 4, 8), 30, BI_ALPHABITFIELDS, 4), "bit fields at 4"},
        {"compression JPEG", patched(good, 30, 4, 4), "JPEG"},
        {"compression PNG", patched(good, 30, 5, 4), "PNG"},
        {"compression 99", patched(good, 30, 99, 4), "unknown compression 99"},
        {"CMYK compression", patched(good, 30, 11, 4), "unknown compression 11"},
        // A size no real file has, in a file of a few bytes: refused before
        // the picture is allocated.
        {"huge size", huge(ok), "too large"},
        {"width beyond the limit", patched(good, 18, 32769, 4), "too large"},
        {"height beyond the limit", patched(good, 22, 40000, 4), "too large"},
        {"large picture, tiny file",
         [&] {
             // 8000 by 8000 passes the limit on width and height, so the check on the data must
             // catch it: rows of 24000 bytes would need 192 million bytes.
             Bytes f = patched(good, 18, 8000, 4);
             set32(f, 22, 8000);
             return f;
         }(),
         "pixel data cut short"},
        {"huge RLE8 picture, tiny file",
         [] {
             // Run-length data has no fixed size to compare with, so this is caught by the
             // separate rule that weighs pixels against data, tested on its own in RleSizeGuard.
             Bmp b = rle8();
             b.width = 4000;
             b.height = 4000;
             return build(b);
         }(),
         "too short for 4000 x 4000 pixels"},
        {"RLE4 of 4096 x 4096 with a 4-byte body",
         [] {
             Bmp b = rle4();
             b.width = 4096;
             b.height = 4096;
             // An end of line and an end of bitmap: well-formed data, so the refusal comes from
             // the size alone.
             b.data = {0, 0, 0, 1};
             return build(b);
         }(),
         "too short"},
        {"negative width", patched(good, 18, std::uint32_t(-3), 4), "negative width"},
        {"INT32_MIN height", patched(good, 22, 0x80000000u, 4), "out of range"},
        {"INT32_MIN width", patched(good, 18, 0x80000000u, 4), "negative width"},
        {"negative height with RLE8", withFile(rle8(), [](Bmp &b) { b.height = -3; }), "top row first"},
        {"negative height with RLE4", withFile(rle4(), [](Bmp &b) { b.height = -2; }), "top row first"},
        {"pixel rows cut short", left(ok, ok.size() - 5), "pixel data cut short"},
        {"one byte short", left(ok, ok.size() - 1), "pixel data cut short"},
        {"no pixel rows", left(ok, 14 + 40), "pixel data cut short"},
        {"top-down rows cut short", left(build(topDown(indexed(40, 1, 2))), 14 + 40 + 8 + 4), "cut short"},
        {"bfOffBits past the end", patched(good, 10, 100000, 4), "past the end of the file"},
        {"bfOffBits one past the end", patched(good, 10, std::uint32_t(ok.size() + 1), 4), "past the end"},
        {"bfOffBits at the end", patched(good, 10, std::uint32_t(ok.size()), 4), "pixel data cut short"},
        {"bfOffBits inside the header", patched(good, 10, 30, 4), "inside the headers"},
        {"bfOffBits inside the masks", patched(direct(40, 16, BI_BITFIELDS, k565), 10, 58, 4), "inside the headers"},
        {"bfOffBits 0 and the colour table cut",
         [] {
             // With no pixel offset given, the table's own length decides: 200 entries need 800
             // bytes, and the file has room for 8 entries and two short rows.
             Bytes f = patched(indexed(40, 8, 8), 10, 0, 4);
             set32(f, 46, 200); // 200 colours: more than the file holds
             return f;
         }(),
         "colour table cut short"},
        {"masks cut short", left(build(direct(40, 16, BI_BITFIELDS, k565)), 14 + 40 + 10), "masks cut short"},
        {"alpha mask cut short", left(build(direct(40, 32, BI_ALPHABITFIELDS, kBGRA)), 14 + 40 + 14),
         "masks cut short"},
        {"zero red mask", build(direct(40, 16, BI_BITFIELDS, {0, 0x07E0, 0x001F})), "red bit-field mask is empty"},
        {"zero masks", build(direct(56, 32, BI_BITFIELDS, {0, 0, 0, 0})), "mask is empty"},
        {"mask with a gap", build(direct(40, 16, BI_BITFIELDS, {0xF000, 0x0F00, 0x00F5})), "not contiguous"},
        {"alpha mask with a gap", build(direct(124, 32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF, 0x81000000})),
         "alpha bit-field mask is not contiguous"},
        {"mask wider than a 16-bit pixel", build(direct(40, 16, BI_BITFIELDS, {0x1F0000, 0x07E0, 0x001F})),
         "wider than a 16-bit pixel"},
    };
    // Header sizes that no version has.
    for (std::uint32_t size : {0u, 4u, 11u, 13u, 16u, 20u, 24u, 39u})
        r.push_back({"header size " + std::to_string(size), patched(good, 14, size, 4), "unknown header size"});
    return r;
}

class Refuses : public ::testing::TestWithParam<Refusal> {};

// Returning a picture fails the test with its size, which helps to see what was let through. An
// exception of another type is not caught here and fails it too.
TEST_P(Refuses, WithAReason)
{
    const Refusal &r = GetParam();
    try {
        const tv::DecodedImage img = tv::decodeBmp(r.file);
        FAIL() << "decoded as " << img.width << " x " << img.height;
    } catch (const tv::FormatError &e) {
        const std::string what = e.what();
        // rfind with position 0 can match at the very start only, so this is a test for the
        // prefix; the reason may stand anywhere in the message.
        EXPECT_EQ(what.rfind("Not a valid bitmap: ", 0), 0u) << what;
        EXPECT_NE(what.find(r.reason), std::string::npos) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Refuses, ::testing::ValuesIn(refusals()));

// Every header size from 13 to 39 is refused, whatever follows.
TEST(Refuses, EveryHeaderSizeBetweenCoreAndInfo)
{
    // The rest of the file stays a valid 40-byte-header bitmap, so the changed size field is the
    // one cause of the refusal. 12 and 40, the ends of the range, are accepted sizes and left out.
    const Bytes ok = build(direct(40, 24));
    for (std::uint32_t size = 13; size < 40; ++size) {
        Bytes f = ok;
        set32(f, 14, size);
        EXPECT_THROW(tv::decodeBmp(f), tv::FormatError) << size;
    }
}

// ---------------------------------------------------------------------------
// Size guard of run-length files: large pictures need data in proportion.

TEST(RleSizeGuard, LargePictureWithEnoughDataIsRead)
{
    // 2048 x 1024 = 2 Mi pixels from 1 KiB of data: at the limit. One pixel
    // of colour 1 at the bottom left, the end of the bitmap, then filler.
    Bmp b = rle8();
    b.width = 2048;
    b.height = 1024;
    // The bytes come out as 1,1 then 0,1: a run of one pixel and the end of the bitmap. Byte 2
    // keeps its zero, and the remaining 1020 bytes count towards the data size without painting
    // anything.
    b.data = Bytes(1024, 0);
    b.data[0] = 1;
    b.data[1] = 1;
    b.data[3] = 1;
    const tv::DecodedImage img = tv::decodeBmp(build(b));
    ASSERT_EQ(img.pixels.size(), std::size_t(2048) * 1024 * 4);
    // The first painted row is the bottom one, which is row 1023 in the decoded order; its first
    // pixel starts at 1023 * 2048 * 4 = 8380416.
    const std::size_t bottomLeft = std::size_t(1023) * 2048 * 4;
    EXPECT_EQ(img.pixels[bottomLeft + 2], 0xFF); // red
    EXPECT_EQ(img.pixels[bottomLeft + 3], 0xFF);
    EXPECT_EQ(img.pixels[0], 0);
    EXPECT_EQ(img.pixels[3], 0xFF); // unpainted: opaque black

    b.data.pop_back(); // now 2048 pixels too many for the data
    // A single byte fewer turns the accepted file into a refused one, which pins the limit
    // exactly.
    EXPECT_THROW(tv::decodeBmp(build(b)), tv::FormatError);
}

TEST(RleSizeGuard, SmallPictureNeedsNoData)
{
    // Within the free allowance a bare end-of-bitmap is a black picture.
    Bmp b = rle8();
    // 1024 * 1024 pixels from two bytes of data, far beyond the proportion allowed to the larger
    // picture above.
    b.width = 1024;
    b.height = 1024;
    b.data = {0, 1};
    const tv::DecodedImage img = tv::decodeBmp(build(b));
    ASSERT_EQ(img.pixels.size(), std::size_t(1024) * 1024 * 4);
    // The last pixel is the bottom right one. It is opaque black although no run touched it, so
    // the background has to be filled in before or apart from the runs.
    EXPECT_EQ(argb(img).back(), kBlack);
}

// ---------------------------------------------------------------------------
// Our writer's files read back exactly.

TEST(ReadsWriterOutput, ExactPixels)
{
    // Odd widths and a single pixel, one picture of ordinary size, and two empty ones, which must
    // keep their non-zero side: 7 x 0 reads back as 7 wide, not as 0 x 0.
    for (const auto &[w, h] : std::vector<std::pair<int, int>>{{3, 2}, {5, 3}, {1, 1}, {320, 200}, {7, 0}, {0, 4}}) {
        std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
        // Alpha is set to 0xFF because that is what reading back gives. The other bytes differ
        // between neighbouring channels and pixels, starting 0, 37, 74 and then 149, 186, 223, so
        // swapped channels or rows do not go unnoticed.
        for (std::size_t i = 0; i < px.size(); ++i)
            px[i] = i % 4 == 3 ? 0xFF : std::uint8_t(i * 37 + i / 4);
        tv::BmpStream s;
        tv::WriteBMP32ToStream(s, px, w, h);
        const tv::DecodedImage img = tv::decodeBmp(s);
        EXPECT_EQ(img.width, w);
        EXPECT_EQ(img.height, h);
        EXPECT_EQ(img.pixels, px) << w << " x " << h;
    }
}

// The writer's fourth byte is not alpha in the file: it reads back as opaque.
TEST(ReadsWriterOutput, FourthByteReadsAsOpaque)
{
    // Fourth bytes of 0 and 0x80 would read back as transparent and half transparent if they were
    // taken for alpha; both must become 0xFF with the colours unchanged.
    const std::vector<std::uint8_t> px = {1, 2, 3, 0, 4, 5, 6, 0x80};
    tv::BmpStream s;
    tv::WriteBMP32ToStream(s, px, 2, 1);
    EXPECT_EQ(tv::decodeBmp(s).pixels, (std::vector<std::uint8_t>{1, 2, 3, 0xFF, 4, 5, 6, 0xFF}));
}

} // namespace
