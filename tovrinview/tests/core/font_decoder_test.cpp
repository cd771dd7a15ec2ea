#include "Errors.h"
#include "FontDecoder.h"
#include "support/LafBuilder.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace laftest;

namespace {

// One sheet pixel: blue, green, red, fourth byte.
using Bgrx = std::array<std::uint8_t, 4>;
using Point = std::pair<int, int>; // x, y

constexpr Bgrx kBackground = {0, 0, 0, 0};
Bgrx ink(std::uint8_t v) { return {v, v, v, 255}; }

std::string text(Bgrx px)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d %d %d %d", px[0], px[1], px[2], px[3]);
    return buf;
}

std::string testName(std::string n)
{
    for (char &ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
}

// The whole sheet against the pixels listed (every other one background).
void expectSheet(const tv::DecodedImage &img, int width, int height, const std::map<Point, Bgrx> &inked)
{
    ASSERT_EQ(img.width, width);
    ASSERT_EQ(img.height, height);
    ASSERT_EQ(img.pixels.size(), std::size_t(width) * std::size_t(height) * 4);
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t *p = &img.pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            const Bgrx got = {p[0], p[1], p[2], p[3]};
            const auto it = inked.find({x, y});
            const Bgrx want = it == inked.end() ? kBackground : it->second;
            if (got != want && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << text(got) << ", expected " << text(want);
        }
}

// ---------------------------------------------------------------------------
// Sheet size from the cell size.

struct SizeCase {
    std::int32_t cellWidth, cellHeight;
    int width, height;
};

class SheetSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SheetSize, IsSixteenCellsEachWayWithTwoRowsBelowEachGlyphArea)
{
    const SizeCase &c = GetParam();
    Font f;
    f.cellWidth = c.cellWidth;
    f.cellHeight = c.cellHeight;
    // Records all zero: an entry of exactly 4640 bytes and a blank sheet.
    for (std::size_t k = 0; k < 256; ++k)
        f.glyphs[k].dataOffset = 0;
    Bytes laf = f.bytes();
    for (std::size_t at = kRecordsAt; at < kDataAt; ++at)
        laf[at] = 0;
    ASSERT_EQ(laf.size(), kDataAt);
    expectSheet(tv::decodeLafFont(laf), c.width, c.height, {});
}

INSTANTIATE_TEST_SUITE_P(Cases, SheetSize,
                         ::testing::Values(SizeCase{8, 12, 128, 224}, SizeCase{10, 12, 160, 224},
                                           SizeCase{1, 0, 16, 32}, SizeCase{1, -1, 16, 16},
                                           SizeCase{2048, 2, 32768, 64}, SizeCase{1, 2046, 16, 32768}),
                         [](const auto &paramInfo) {
                             return testName("cell_" + std::to_string(paramInfo.param.cellWidth) + "x" +
                                             std::to_string(paramInfo.param.cellHeight));
                         });

// ---------------------------------------------------------------------------
// Drawn sheets, pixel by pixel.

struct DrawCase {
    std::string name;
    std::function<Font()> font;
    int width, height;
    std::map<Point, Bgrx> inked;
};

void PrintTo(const DrawCase &c, std::ostream *os) { *os << c.name; }

class Drawing : public ::testing::TestWithParam<DrawCase> {};

TEST_P(Drawing, GivesTheExpectedSheet)
{
    const DrawCase &c = GetParam();
    expectSheet(tv::decodeLafFont(c.font().bytes()), c.width, c.height, c.inked);
}

// An 8 x 12 font (128 x 224 sheet) with the given glyphs.
Font font(std::initializer_list<std::pair<int, Glyph>> glyphs, std::int32_t cellWidth = 8, std::int32_t cellHeight = 12)
{
    Font f;
    f.cellWidth = cellWidth;
    f.cellHeight = cellHeight;
    for (const auto &[k, g] : glyphs)
        f.glyphs[std::size_t(k)] = g;
    return f;
}

Glyph bitmap(std::int32_t w, std::int32_t h, Bytes bytes) { return {w, h, std::move(bytes), {}}; }

// Glyph `k` of one pixel of ink 200 in an 8 x 12 font.
DrawCase dot(int k, Point at)
{
    return {"glyph " + std::to_string(k) + " at its cell corner",
            [k] {
                return font({{k, solidGlyph(1, 1, 200)}});
            },
            128,
            224,
            {{at, ink(200)}}};
}

// Glyph 255 of 9 x 20 pixels of ink 9 in an 8 x 12 font: its corner is
// (120, 210), so its rows run past the sheet's last row (223), and column 8
// of each row wraps to the left edge one row lower.
std::map<Point, Bgrx> bottomRightGlyph()
{
    std::map<Point, Bgrx> m;
    for (int i = 0; i < 14; ++i) {
        for (int j = 0; j < 8; ++j)
            m[{120 + j, 210 + i}] = ink(9);
        if (210 + i + 1 < 224) // column 8 of the last row would be pixel W x H exactly
            m[{0, 210 + i + 1}] = ink(9);
    }
    return m;
}

std::vector<DrawCase> drawings()
{
    return {
        dot(0, {0, 0}),
        dot(1, {8, 0}),
        dot(15, {120, 0}),
        dot(16, {0, 14}),
        dot(17, {8, 14}),
        dot(255, {120, 210}),
        {"glyph 17 with cells of 3 x 0",
         [] {
             return font({{17, solidGlyph(1, 1, 200)}}, 3, 0);
         },
         48,
         32,
         {{{3, 2}, ink(200)}}},
        {"grey levels 1, 200 and 255 with background at 0",
         [] {
             return font({{0, bitmap(4, 1, {0, 1, 200, 255})}});
         },
         128,
         224,
         {{{1, 0}, ink(1)}, {{2, 0}, ink(200)}, {{3, 0}, ink(255)}}},
        {"bitmap rows top row first",
         [] {
             return font({{2, bitmap(2, 2, {1, 2, 3, 4})}});
         },
         128,
         224,
         {{{16, 0}, ink(1)}, {{17, 0}, ink(2)}, {{16, 1}, ink(3)}, {{17, 1}, ink(4)}}},
        {"wide glyph runs into the next cell",
         [] {
             return font({{0, bitmap(10, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})}});
         },
         128, 224,
         [] {
             std::map<Point, Bgrx> m;
             for (int j = 0; j < 10; ++j)
                 m[{j, 0}] = ink(std::uint8_t(j + 1));
             return m;
         }()},
        {"wide glyph of the last column wraps a row lower",
         [] {
             return font(
                 {{15, bitmap(10, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20})}});
         },
         128, 224,
         [] {
             std::map<Point, Bgrx> m;
             for (int i = 0; i < 2; ++i) {
                 for (int j = 0; j < 8; ++j)
                     m[{120 + j, i}] = ink(std::uint8_t(i * 10 + j + 1));
                 m[{0, i + 1}] = ink(std::uint8_t(i * 10 + 9));
                 m[{1, i + 1}] = ink(std::uint8_t(i * 10 + 10));
             }
             return m;
         }()},
        {"tall glyph runs into the cell below",
         [] {
             return font({{0, solidGlyph(1, 16, 7)}});
         },
         128, 224,
         [] {
             std::map<Point, Bgrx> m;
             for (int i = 0; i < 16; ++i)
                 m[{0, i}] = ink(7);
             return m;
         }()},
        {"glyph past the sheet's end is cut at pixel W x H",
         [] {
             return font({{255, solidGlyph(9, 20, 9)}});
         },
         128, 224, bottomRightGlyph()},
        {"zero bytes keep an earlier glyph's ink, others replace it",
         [] {
             return font({{0, solidGlyph(16, 1, 50)}, {1, bitmap(2, 1, {0, 100})}});
         },
         128, 224,
         [] {
             std::map<Point, Bgrx> m;
             for (int j = 0; j < 16; ++j)
                 m[{j, 0}] = ink(50);
             m[{9, 0}] = ink(100);
             return m;
         }()},
        {"glyph of width 0 reads nothing and the next glyph takes the next cell",
         [] {
             Glyph empty{0, 5, {}, 0x7FFFFFFF};
             return font({{0, empty}, {1, solidGlyph(1, 1, 30)}});
         },
         128,
         224,
         {{{8, 0}, ink(30)}}},
        {"glyph of height 0 and glyphs of negative size draw nothing",
         [] {
             return font({{0, Glyph{5, 0, {}, -1}}, {1, Glyph{-2, -3, {}, 0x7FFFFFFF}}, {2, Glyph{-1, 4, {}, 0}}});
         },
         128,
         224,
         {}},
        {"data offset 0 is the first byte after the glyph table",
         [] {
             Font f = font({});
             f.glyphs[0] = {1, 1, {}, 0};
             f.glyphs[1] = {1, 1, {}, 3};
             f.trailer = {77, 1, 2, 88};
             return f;
         },
         128,
         224,
         {{{0, 0}, ink(77)}, {{8, 0}, ink(88)}}},
        {"glyphs may share one bitmap",
         [] {
             Font f = font({{0, solidGlyph(1, 1, 5)}});
             f.glyphs[200] = {1, 1, {}, 0};
             return f;
         },
         128,
         224,
         {{{0, 0}, ink(5)}, {{64, 168}, ink(5)}}},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, Drawing, ::testing::ValuesIn(drawings()),
                         [](const auto &paramInfo) { return testName(paramInfo.param.name); });

TEST(DecodeLafFont, DrawsEveryGlyphOfAFullFont)
{
    const Font f = demoFont();
    const tv::DecodedImage img = tv::decodeLafFont(f.bytes());
    ASSERT_EQ(img.width, 160);
    ASSERT_EQ(img.height, 224);
    // Each glyph's frame corner sits at its cell corner, in the glyph's own grey.
    for (int k = 0; k < 256; ++k) {
        const int x = (k % 16) * 10, y = (k / 16) * 14;
        const std::uint8_t *p = &img.pixels[(std::size_t(y) * 160 + std::size_t(x)) * 4];
        const std::uint8_t v = f.glyphs[std::size_t(k)].bitmap[0];
        EXPECT_EQ((Bgrx{p[0], p[1], p[2], p[3]}), ink(v)) << "glyph " << k;
    }
}

// ---------------------------------------------------------------------------
// Damaged fonts: refused with a message that says what is wrong.

struct BadCase {
    std::string name;
    std::function<Bytes()> laf;
    std::string message; // part of what() that must appear
};

void PrintTo(const BadCase &c, std::ostream *os) { *os << c.name; }

class DamagedFont : public ::testing::TestWithParam<BadCase> {};

TEST_P(DamagedFont, IsRefusedWithAClearMessage)
{
    const BadCase &c = GetParam();
    try {
        tv::decodeLafFont(c.laf());
        FAIL() << "accepted";
    } catch (const tv::FormatError &e) {
        const std::string what = e.what();
        EXPECT_EQ(what.rfind("Not a valid LAF font: ", 0), 0u) << what;
        EXPECT_NE(what.find(c.message), std::string::npos) << what;
    }
}

Bytes cells(std::int32_t w, std::int32_t h)
{
    Font f;
    f.cellWidth = w;
    f.cellHeight = h;
    return f.bytes();
}

// A font whose glyph 17 is w x h bytes at data offset `offset`, with
// `dataBytes` bytes in the glyph data area.
Bytes glyph17(std::int32_t w, std::int32_t h, std::int32_t offset, std::size_t dataBytes = 16)
{
    Font f;
    f.glyphs[17] = {w, h, {}, offset};
    f.trailer.assign(dataBytes, 1);
    return f.bytes();
}

std::vector<BadCase> damaged()
{
    return {
        {"empty entry", [] { return Bytes{}; }, "holds 0 bytes, fewer than the 4640 bytes"},
        {"one byte short of the glyph table", [] { return Bytes(4639, 0); }, "holds 4639 bytes"},
        {"cell width 0", [] { return cells(0, 12); }, "cell width 0 is not positive"},
        {"cell width negative", [] { return cells(-8, 12); }, "cell width -8 is not positive"},
        {"cell height -2", [] { return cells(8, -2); }, "cell height -2 leaves the glyph sheet without pixel rows"},
        {"cell height very negative", [] { return cells(8, -2147483647 - 1); }, "cell height -2147483648"},
        {"sheet wider than the limit", [] { return cells(2049, 12); },
         "glyph sheet of 32784 x 224 pixels is too large"},
        {"sheet taller than the limit", [] { return cells(8, 2047); }, "glyph sheet of 128 x 32784 pixels"},
        {"sheet too many bytes", [] { return cells(2048, 2046); }, "glyph sheet of 32768 x 32768 pixels"},
        {"largest cell width", [] { return cells(0x7FFFFFFF, 12); }, "glyph sheet of 34359738352 x 224"},
        {"largest cell height", [] { return cells(8, 0x7FFFFFFF); }, "glyph sheet of 128 x 34359738384"},
        {"data offset before the glyph data", [] { return glyph17(1, 1, -1); },
         "bitmap of glyph 17 (1 x 1 bytes at data offset -1) does not lie inside the 16 bytes of glyph data"},
        {"data offset past the end", [] { return glyph17(1, 1, 17); }, "glyph 17 (1 x 1 bytes at data offset 17)"},
        {"data offset at the end", [] { return glyph17(1, 1, 16); }, "glyph 17 (1 x 1 bytes at data offset 16)"},
        {"bitmap one byte past the end", [] { return glyph17(4, 2, 9); }, "glyph 17 (4 x 2 bytes at data offset 9)"},
        {"no glyph data at all", [] { return glyph17(1, 1, 0, 0); }, "inside the 0 bytes of glyph data"},
        {"largest data offset", [] { return glyph17(2, 2, 0x7FFFFFFF); }, "data offset 2147483647"},
        {"largest glyph", [] { return glyph17(0x7FFFFFFF, 0x7FFFFFFF, 0); },
         "glyph 17 (2147483647 x 2147483647 bytes at data offset 0)"},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedFont, ::testing::ValuesIn(damaged()),
                         [](const auto &paramInfo) { return testName(paramInfo.param.name); });

TEST(DecodeLafFont, AcceptsABitmapEndingExactlyAtTheEntrysEnd)
{
    const tv::DecodedImage img = tv::decodeLafFont(glyph17(4, 2, 8));
    EXPECT_EQ(img.pixels[(14 * 128 + 8) * 4 + 3], 255);
}

} // namespace
