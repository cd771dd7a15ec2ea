#include "Errors.h"
#include "TileDecoder.h"
#include "support/TileBuilder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cctype>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace tiletest;

namespace {

// One output pixel: blue, green, red, fourth byte.
using Bgrx = std::array<std::uint8_t, 4>;

Bgrx pixelAt(const tv::DecodedImage &img, int x, int y)
{
    const std::uint8_t *p = &img.pixels.at((std::size_t(y) * std::size_t(img.width) + std::size_t(x)) * 4);
    return {p[0], p[1], p[2], p[3]};
}

Bgrx swapped(Rgbx px) { return {px[2], px[1], px[0], px[3]}; }

constexpr Bgrx kBlack = {0, 0, 0, 0};

std::string text(Bgrx px)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02X %02X %02X %02X", px[0], px[1], px[2], px[3]);
    return buf;
}

// The six blocks of the screen, each filled by one source.
enum Block { TopLeft, TopMiddle, TopRight, BottomLeft, BottomMiddle, BottomRight };

Block blockOf(int x, int y)
{
    const int column = x < 256 ? 0 : x < 512 ? 1 : 2;
    return Block((y < 256 ? 0 : 3) + column);
}

// Every pixel of `img` against the tile number each block should show
// (-1: black). Reports the first mismatch only.
void expectBlocks(const tv::DecodedImage &img, const std::array<int, 6> &tileOfBlock)
{
    ASSERT_EQ(img.width, 640);
    ASSERT_EQ(img.height, 480);
    ASSERT_EQ(img.pixels.size(), std::size_t(640) * 480 * 4);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const int tile = tileOfBlock[blockOf(x, y)];
            const Bgrx want = tile < 0 ? kBlack : swapped(numberedPixel(tile));
            const Bgrx got = pixelAt(img, x, y);
            if (got != want) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << text(got) << ", expected " << text(want)
                              << (tile < 0 ? " (black)" : " from tile " + std::to_string(tile));
                return;
            }
        }
}

// ---------------------------------------------------------------------------
// Which tile lands where, by tile count.

struct CountCase {
    std::string name;
    int tiles;
    std::array<int, 6> shown; // tile per block, -1 for black
};

void PrintTo(const CountCase &c, std::ostream *os) { *os << c.name; }

class TileCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(TileCount, PlacesTilesInTheirCells)
{
    const CountCase &c = GetParam();
    expectBlocks(tv::AssembleTiles(numberedTiles(c.tiles).bytes()), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TileCount,
    ::testing::Values(
        // Tile 2 fills the top right with its left half and the bottom right with its right half.
        CountCase{"five tiles cover the screen", 5, {0, 1, 2, 3, 4, 2}},
        CountCase{"a sixth tile leaves no trace", 6, {0, 1, 2, 3, 4, 2}},
        CountCase{"twelve tiles: those after the sixth are read, not placed", 12, {0, 1, 2, 3, 4, 2}},
        CountCase{"three tiles: bottom row black but for tile 2's block", 3, {0, 1, 2, -1, -1, 2}},
        CountCase{"four tiles", 4, {0, 1, 2, 3, -1, 2}}, CountCase{"two tiles", 2, {0, 1, -1, -1, -1, -1}},
        CountCase{"one tile", 1, {0, -1, -1, -1, -1, -1}}),
    [](const auto &paramInfo) { return "tiles_" + std::to_string(paramInfo.param.tiles); });

// ---------------------------------------------------------------------------
// Pixel by pixel: each tile pixel tells its tile, row and column, so a row or
// column shifted by one, or the moved block taken from the wrong rows, shows.

Rgbx positional(int tile, int row, int column)
{
    return {std::uint8_t(row), std::uint8_t(column), std::uint8_t(tile * 16 + row / 64 * 4 + column / 64),
            std::uint8_t(0x80 | tile)};
}

TEST(AssembleTiles, EveryScreenPixelComesFromTheRightTilePixel)
{
    TileScreen s;
    for (int k = 0; k < 5; ++k)
        s.tiles.push_back(tileOf([k](int r, int c) { return positional(k, r, c); }));
    const tv::DecodedImage img = tv::AssembleTiles(s.bytes());
    ASSERT_EQ(img.pixels.size(), std::size_t(640) * 480 * 4);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            // Where the pixel should come from, worked out from the screen side.
            int tile, row, column;
            if (y < 256) {
                tile = x / 256;
                row = y;
                column = x % 256;
            } else if (x < 512) {
                tile = 3 + x / 256;
                row = y - 256;
                column = x % 256;
            } else {
                tile = 2;
                row = y - 256;
                column = x - 512 + 128;
            }
            const Bgrx want = swapped(positional(tile, row, column));
            const Bgrx got = pixelAt(img, x, y);
            if (got != want) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << text(got) << ", expected tile " << tile
                              << " row " << row << " column " << column << " (" << text(want) << ")";
                return;
            }
        }
}

TEST(AssembleTiles, TilesMadeFromAScreenGiveThatScreenBack)
{
    const Bytes screen = demoScreenPixels();
    EXPECT_EQ(tv::AssembleTiles(tilesForScreen(screen).bytes()).pixels, screen);
}

TEST(AssembleTiles, SwapsRedAndBlueAndKeepsTheFourthByte)
{
    TileScreen s;
    s.tiles.push_back(solidTile({1, 2, 3, 4}));
    const tv::DecodedImage img = tv::AssembleTiles(s.bytes());
    EXPECT_EQ(pixelAt(img, 0, 0), (Bgrx{3, 2, 1, 4}));
    EXPECT_EQ(pixelAt(img, 255, 255), (Bgrx{3, 2, 1, 4}));
}

TEST(AssembleTiles, ReportsEachStageAndEndsWithAnEmptyText)
{
    std::vector<std::string> texts;
    tv::AssembleTiles(numberedTiles(5).bytes(), [&](std::string_view t) { texts.emplace_back(t); });
    EXPECT_EQ(texts, (std::vector<std::string>{"Loading tiles...", "Copying tiles...", "Still copying...",
                                               "Creating screen...", ""}));
}

TEST(AssembleTiles, ReportsNothingWhenTheDataIsRefusedBeforeLoading)
{
    TileScreen s = numberedTiles(5);
    s.count = 0;
    std::vector<std::string> texts;
    EXPECT_THROW(tv::AssembleTiles(s.bytes(), [&](std::string_view t) { texts.emplace_back(t); }), tv::FormatError);
    EXPECT_TRUE(texts.empty());
}

// ---------------------------------------------------------------------------
// Layouts that are odd but readable.

// Fixtures are made when a case runs, not when the cases are listed: every
// test of the binary lists them at start-up.
struct LayoutCase {
    std::string name;
    std::function<TileScreen()> screen;
    std::array<int, 6> shown;
};

void PrintTo(const LayoutCase &c, std::ostream *os) { *os << c.name; }

class TileLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(TileLayout, Decodes) { expectBlocks(tv::AssembleTiles(GetParam().screen().bytes()), GetParam().shown); }

TileScreen withDirectoryAt(std::int32_t t)
{
    TileScreen s = numberedTiles(5);
    s.directoryOffset = t;
    return s;
}

// Tile k given other dimensions whose product is `a` x `b`, its pixels still all tile k's.
TileScreen withDims(int tiles, int k, std::int32_t a, std::int32_t b)
{
    TileScreen s = numberedTiles(tiles);
    const Rgbx px = numberedPixel(k);
    s.tiles[std::size_t(k)] = tileOf([px](int, int) { return px; }, a, b);
    return s;
}

std::vector<LayoutCase> layouts()
{
    return {
        {"directory further on", [] { return withDirectoryAt(100); }, {0, 1, 2, 3, 4, 2}},
        {"directory right after the header", [] { return withDirectoryAt(20); }, {0, 1, 2, 3, 4, 2}},
        // Only the product counts: 128 x 512 is one tile's worth of pixels.
        {"tile of 128 x 512", [] { return withDims(5, 1, 128, 512); }, {0, 1, 2, 3, 4, 2}},
        {"tile larger than a cell", [] { return withDims(5, 3, 300, 300); }, {0, 1, 2, 3, 4, 2}},
        {"dimensions both negative, product 65536",
         [] {
             TileScreen s = numberedTiles(5);
             s.tiles[4].a = -256;
             s.tiles[4].b = -256;
             return s;
         },
         {0, 1, 2, 3, 4, 2}},
        {"empty seventh tile", [] { return withDims(7, 6, 0, 0); }, {0, 1, 2, 3, 4, 2}},
        {"one-pixel eighth tile", [] { return withDims(8, 7, 1, 1); }, {0, 1, 2, 3, 4, 2}},
        {"bytes after the last tile",
         [] {
             TileScreen s = numberedTiles(5);
             s.tiles.push_back({0, 0, Bytes(4096, 0x77)});
             s.count = 5;
             return s;
         },
         {0, 1, 2, 3, 4, 2}},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, TileLayout, ::testing::ValuesIn(layouts()), [](const auto &paramInfo) {
    std::string n = paramInfo.param.name;
    for (char &ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
});

TEST(AssembleTiles, PlacesTheFirstRowsOfATallerTile)
{
    // 256 x 512: the placement takes the first 256 rows of 1024 bytes.
    TileScreen s;
    s.tiles.push_back(tileOf(
        [](int r, int c) {
            return Rgbx{std::uint8_t(r < 256 ? 10 : 99), 0, std::uint8_t(c), 1};
        },
        256, 512));
    const tv::DecodedImage img = tv::AssembleTiles(s.bytes());
    EXPECT_EQ(pixelAt(img, 0, 255), (Bgrx{0, 0, 10, 1}));
    EXPECT_EQ(pixelAt(img, 200, 100), (Bgrx{200, 0, 10, 1}));
    EXPECT_EQ(pixelAt(img, 0, 256), kBlack);
}

// ---------------------------------------------------------------------------
// Damaged data: refused with a message that says what is wrong.

struct BadCase {
    std::string name;
    std::function<Bytes()> data;
    std::string message; // part of what() that must appear
};

void PrintTo(const BadCase &c, std::ostream *os) { *os << c.name; }

class DamagedTiles : public ::testing::TestWithParam<BadCase> {};

TEST_P(DamagedTiles, AreRefusedWithAClearMessage)
{
    const BadCase &c = GetParam();
    try {
        tv::AssembleTiles(c.data());
        FAIL() << "accepted";
    } catch (const tv::FormatError &e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("Not a valid tile screen"), std::string::npos) << what;
        EXPECT_NE(what.find(c.message), std::string::npos) << what;
    }
}

Bytes storedT(std::int32_t t)
{
    TileScreen s = numberedTiles(1);
    s.storedT = t;
    return s.bytes();
}

Bytes storedCount(std::int32_t n)
{
    TileScreen s = numberedTiles(5);
    s.count = n;
    return s.bytes();
}

// The first `keep` bytes of `tiles` numbered tiles.
Bytes firstBytes(int tiles, std::size_t keep)
{
    Bytes b = numberedTiles(tiles).bytes();
    b.erase(b.begin() + std::ptrdiff_t(keep), b.end());
    return b;
}

// Five numbered tiles without their last `drop` bytes.
Bytes fiveCut(std::size_t drop)
{
    Bytes b = numberedTiles(5).bytes();
    b.erase(b.end() - std::ptrdiff_t(drop), b.end());
    return b;
}

constexpr std::size_t kTileBytes = 256 * 256 * 4;

std::vector<BadCase> damaged()
{
    return {
        {"no data", [] { return Bytes{}; }, "0 bytes of data, shorter than the 20-byte header"},
        {"header cut short", [] { return firstBytes(1, 19); }, "19 bytes of data, shorter than the 20-byte header"},
        {"directory offset negative", [] { return storedT(-1); }, "tile directory at offset -1 does not lie inside"},
        {"directory offset past the end", [] { return storedT(0x7FFFFFFF); }, "tile directory at offset 2147483647"},
        {"directory cut short", [] { return firstBytes(1, 20 + 127); }, "tile directory at offset 20"},
        {"directory ends the data, no tile", [] { return firstBytes(1, 20 + 128); },
         "tile 0 at offset 148 lies past the end"},
        {"tile count 0", [] { return storedCount(0); }, "tile count 0 is not between 1 and 12"},
        {"tile count negative", [] { return storedCount(-5); }, "tile count -5 is not between 1 and 12"},
        {"tile count 13", [] { return storedCount(13); }, "tile count 13 is not between 1 and 12"},
        {"fewer tiles than counted", [] { return storedCount(6); }, "tile 5 at offset"},
        {"tile size cut short", [] { return fiveCut(kTileBytes + 4); }, "tile 4 at offset"},
        {"last tile's pixels one byte short", [] { return fiveCut(1); },
         "tile 4 of 256 x 256 pixels runs past the end"},
        {"placed tile below 65536 pixels", [] { return withDims(5, 0, 255, 257).bytes(); },
         "tile 0 of 255 x 257 pixels is too small to fill a 256 x 256 cell"},
        {"placed sixth tile below 65536 pixels", [] { return withDims(6, 5, 1, 1).bytes(); },
         "tile 5 of 1 x 1 pixels is too small"},
        {"placed tile of no pixels", [] { return withDims(1, 0, 0, 0).bytes(); },
         "tile 0 of 0 x 0 pixels is too small"},
        {"unplaced tile with a negative size", [] { return withDims(7, 6, -1, 256).bytes(); },
         "tile 6 has the negative size -1 x 256"},
        {"tile larger than the data could hold",
         [] {
             TileScreen s = numberedTiles(1);
             s.tiles[0].a = 0x7FFFFFFF;
             s.tiles[0].b = 0x7FFFFFFF;
             return s.bytes();
         },
         "tile 0 of 2147483647 x 2147483647 pixels runs past the end"},
        {"unplaced tile running past the end",
         [] {
             TileScreen s = numberedTiles(7);
             s.tiles[6].b = 257;
             return s.bytes();
         },
         "tile 6 of 256 x 257 pixels runs past the end"},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedTiles, ::testing::ValuesIn(damaged()), [](const auto &paramInfo) {
    std::string n = paramInfo.param.name;
    for (char &ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
});

} // namespace
