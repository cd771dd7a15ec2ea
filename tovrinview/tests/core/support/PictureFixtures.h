// Tile screens and LAF fonts built byte by byte, and the picture entries of
// the demo bundle (TGA images of several kinds, a tile screen, a font and a
// bitmap) together with the pictures they must show. Shared by the demo
// builder and the window tests, so the demo is what the tests check. No Qt.
#pragma once

#include "BmpBuilder.h"
#include "TgaBuilder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace picturetest {

using Bytes = std::vector<std::uint8_t>;

inline void put32(Bytes &b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}

// ---- tile screens -------------------------------------------------------------------

inline constexpr int kScreenW = 640, kScreenH = 480, kTileSide = 256;

// One tile: A x B pixels of red, green, blue, fourth byte.
struct Tile {
    std::int32_t a = kTileSide;
    std::int32_t b = kTileSide;
    Bytes rgba;
};

// An unpacked ".til" entry: T at byte 4, the 128-byte tile directory at T
// with N at T + 16, then the tile records. `count` overrides the stored N.
inline Bytes tileEntry(const std::vector<Tile> &tiles, std::int32_t t = 32, std::int64_t count = -1)
{
    Bytes out;
    put32(out, 0x4C495430); // header bytes the decoder does not read
    put32(out, std::uint32_t(t));
    out.resize(std::size_t(t), 0xAA);
    Bytes directory(128, 0x55);
    const std::uint32_t n = count < 0 ? std::uint32_t(tiles.size()) : std::uint32_t(count);
    for (int i = 0; i < 4; ++i)
        directory[std::size_t(16 + i)] = std::uint8_t(n >> (8 * i));
    out.insert(out.end(), directory.begin(), directory.end());
    for (const Tile &tile : tiles) {
        put32(out, std::uint32_t(tile.a));
        put32(out, std::uint32_t(tile.b));
        out.insert(out.end(), tile.rgba.begin(), tile.rgba.end());
    }
    return out;
}

// The five tiles that rebuild a 640 x 480 screen (red, green, blue, fourth
// byte, top row first): tiles 0, 1 at the top, 3, 4 below them, tile 2's
// left half at the top right and its right half holding the bottom right.
inline std::vector<Tile> tilesFromScreen(const Bytes &screen)
{
    auto at = [&](int x, int y) { return &screen[(std::size_t(y) * kScreenW + std::size_t(x)) * 4]; };
    std::vector<Tile> tiles(5);
    for (int i = 0; i < 5; ++i) {
        Bytes &px = tiles[std::size_t(i)].rgba;
        px.assign(std::size_t(kTileSide) * kTileSide * 4, 0);
        for (int r = 0; r < kTileSide; ++r)
            for (int c = 0; c < kTileSide; ++c) {
                int x = -1, y = -1;
                if (i == 2) {
                    x = 512 + c % 128;
                    y = c < 128 ? r : 256 + r;
                } else {
                    x = (i % 3) * 256 + c;
                    y = (i / 3) * 256 + r;
                }
                if (x < kScreenW && y < kScreenH)
                    std::copy(at(x, y), at(x, y) + 4, &px[(std::size_t(r) * kTileSide + std::size_t(c)) * 4]);
            }
    }
    return tiles;
}

// ---- LAF fonts ----------------------------------------------------------------------

struct Glyph {
    std::int32_t width = 0;
    std::int32_t height = 0;
    Bytes bitmap; // width x height bytes, 0 no ink
};

// A LAF entry: cell sizes at 8 and 12, 512 unused bytes, 256 glyph records
// at 544 (data offset, unused, width, height), glyph data from 4640 on.
inline Bytes lafFont(std::int32_t cellWidth, std::int32_t cellHeight, const std::vector<Glyph> &glyphs)
{
    Bytes out(32, 0);
    for (int i = 0; i < 4; ++i) {
        out[std::size_t(8 + i)] = std::uint8_t(std::uint32_t(cellWidth) >> (8 * i));
        out[std::size_t(12 + i)] = std::uint8_t(std::uint32_t(cellHeight) >> (8 * i));
    }
    out.resize(544, 0);
    Bytes data;
    for (std::size_t k = 0; k < 256; ++k) {
        const Glyph g = k < glyphs.size() ? glyphs[k] : Glyph{};
        put32(out, std::uint32_t(data.size()));
        put32(out, 0);
        put32(out, std::uint32_t(g.width));
        put32(out, std::uint32_t(g.height));
        data.insert(data.end(), g.bitmap.begin(), g.bitmap.end());
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The sheet of glyphs that stay inside their cells: blue, green, red,
// fourth byte, all 0 but ink (v, v, v, 255).
inline Bytes fontSheet(std::int32_t cellWidth, std::int32_t cellHeight, const std::vector<Glyph> &glyphs)
{
    const std::size_t w = std::size_t(cellWidth) * 16, h = std::size_t(cellHeight + 2) * 16;
    Bytes sheet(w * h * 4, 0);
    for (std::size_t k = 0; k < glyphs.size() && k < 256; ++k) {
        const Glyph &g = glyphs[k];
        const std::size_t x0 = (k % 16) * std::size_t(cellWidth), y0 = (k / 16) * std::size_t(cellHeight + 2);
        for (std::int32_t i = 0; i < g.height; ++i)
            for (std::int32_t j = 0; j < g.width; ++j) {
                const std::uint8_t v = g.bitmap[std::size_t(i * g.width + j)];
                if (v != 0) {
                    std::uint8_t *p = &sheet[((y0 + std::size_t(i)) * w + x0 + std::size_t(j)) * 4];
                    p[0] = p[1] = p[2] = v;
                    p[3] = 255;
                }
            }
    }
    return sheet;
}

// ---- the demo bundle's pictures -----------------------------------------------------

struct DemoPicture {
    std::string name; // as stored in the bundle
    Bytes bytes; // the entry
    int width;
    int height;
    Bytes pixels; // the picture: blue, green, red, fourth byte, top row first; empty for ".bmp"
};

// A landscape of 640 x 480 (red, green, blue, fourth byte): sky, sun, hills
// and a road, with a frame at every tile border so a misplaced tile shows.
inline Bytes demoScreen()
{
    Bytes s(std::size_t(kScreenW) * kScreenH * 4);
    for (int y = 0; y < kScreenH; ++y)
        for (int x = 0; x < kScreenW; ++x) {
            std::uint8_t r, g, b;
            const int hill = 300 + int(40 * ((x % 160) < 80 ? (x % 80) : 80 - (x % 80)) / 80);
            const int dx = x - 540, dy = y - 100;
            if (dx * dx + dy * dy < 50 * 50)
                r = 250, g = 220, b = 60; // sun
            else if (y < hill)
                r = std::uint8_t(90 + y / 4), g = std::uint8_t(150 + y / 6), b = 235; // sky
            else if (std::abs(x - 320) < (y - 300) / 2)
                r = 150, g = 130, b = 100; // road
            else
                r = 40, g = std::uint8_t(120 + (y - hill) / 3), b = 50; // grass
            if (x % 256 == 0 || y % 256 == 0 || x == 512 + 127 || y == 255)
                r = g = b = 255; // tile borders
            std::uint8_t *p = &s[(std::size_t(y) * kScreenW + std::size_t(x)) * 4];
            p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
        }
    return s;
}

// Digits and capitals, 5 x 7, one byte per row (bit 4 the left column).
inline const std::array<std::array<std::uint8_t, 7>, 36> kFiveBySeven = {{
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}, {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C},
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}, {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}, {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C},
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}, {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}, {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11},
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}, {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}, {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04},
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}, {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11},
    {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F},
}};

// Glyphs of 6 x 9 in 8 x 12 cells: digits and letters (small ones drawn as
// capitals) shaded from light at the top to white, other printable
// characters a dot; control and upper codes have no bitmap at all.
inline std::vector<Glyph> demoGlyphs()
{
    std::vector<Glyph> glyphs(256);
    for (int k = 33; k < 127; ++k) {
        int index = -1;
        if (k >= '0' && k <= '9')
            index = k - '0';
        else if (k >= 'A' && k <= 'Z')
            index = 10 + k - 'A';
        else if (k >= 'a' && k <= 'z')
            index = 10 + k - 'a';
        Glyph g{6, 9, Bytes(54, 0)};
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col) {
                const bool ink = index >= 0 ? (kFiveBySeven[std::size_t(index)][std::size_t(row)] >> (4 - col)) & 1
                                            : (row >= 5 && col >= 1 && col <= 2);
                if (ink)
                    g.bitmap[std::size_t((row + 1) * 6 + col)] = std::uint8_t(150 + row * 17);
            }
        glyphs[std::size_t(k)] = g;
    }
    return glyphs;
}

// A 32-bit picture (blue, green, red, alpha; top row first) of w x h.
template <class F>
Bytes picture(int w, int h, F colour)
{
    Bytes px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::array<std::uint8_t, 4> c = colour(x, y);
            px.insert(px.end(), c.begin(), c.end());
        }
    return px;
}

// The stored pixels of a TGA: p bytes each, rows in stored order.
inline Bytes storedTgaPixels(const Bytes &bgra, int w, int h, std::size_t p, bool bottomFirst)
{
    Bytes out;
    for (int i = 0; i < h; ++i) {
        const int y = bottomFirst ? h - 1 - i : i;
        for (int x = 0; x < w; ++x) {
            const std::uint8_t *c = &bgra[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
            out.insert(out.end(), c, c + p);
        }
    }
    return out;
}

inline std::vector<DemoPicture> demoPictures()
{
    std::vector<DemoPicture> d;
    {
        // Bricks: long runs of mortar and brick, 24-bit run-length, top row
        // first (descriptor 0x20).
        const int w = 128, h = 96;
        const Bytes px = picture(w, h, [](int x, int y) {
            const bool mortar = y % 16 == 0 || (x + (y / 16 % 2) * 16) % 32 == 0;
            return mortar ? std::array<std::uint8_t, 4>{170, 180, 185, 255}
                          : std::array<std::uint8_t, 4>{std::uint8_t(40 + y / 4), 60, std::uint8_t(150 + x / 4), 255};
        });
        tgatest::Tga t;
        t.type = 10, t.width = w, t.height = h, t.depth = 24, t.descriptor = 0x20;
        t.data = tgatest::encodeRunLength(storedTgaPixels(px, w, h, 3, false), 3, w);
        d.push_back({"textures\\bricks.tga", tgatest::build(t), w, h, px});
    }
    {
        // A round badge on a transparent ground, 32-bit run-length, stored
        // bottom row first with 8 alpha bits (descriptor 8), packed with gzip.
        const int w = 64, h = 64;
        const Bytes px = picture(w, h, [](int x, int y) {
            const int d2 = (x - 31) * (x - 31) + (y - 31) * (y - 31);
            if (d2 > 30 * 30)
                return std::array<std::uint8_t, 4>{0, 0, 0, 0};
            const bool arrow = y > 12 && y < 40 && std::abs(x - 31) < (y - 12) / 2;
            return arrow || (y >= 40 && y < 52 && std::abs(x - 31) < 5)
                       ? std::array<std::uint8_t, 4>{250, 250, 250, 255}
                       : std::array<std::uint8_t, 4>{std::uint8_t(160 + y), 70, 20, std::uint8_t(255 - d2 / 8)};
        });
        tgatest::Tga t;
        t.type = 10, t.width = w, t.height = h, t.depth = 32, t.descriptor = 0x08;
        t.data = tgatest::encodeRunLength(storedTgaPixels(px, w, h, 4, true), 4, w);
        d.push_back({"textures\\badge.tga", tgatest::gzip(tgatest::build(t)), w, h, px});
    }
    {
        // Granite: speckles on a ground lit from the top, 8-bit grey, stored
        // bottom row first as paint programs write it, packed with gzip.
        const int w = 96, h = 64;
        const Bytes px = picture(w, h, [](int x, int y) {
            const unsigned hash = (unsigned(x) * 73856093u) ^ (unsigned(y) * 19349663u);
            const int speckle = (hash >> 7) % 11 == 0 ? 60 : (hash >> 11) % 7 == 0 ? -35 : 0;
            const std::uint8_t v = std::uint8_t(std::clamp(50 + (h - 1 - y) * 2 + x / 3 + speckle, 0, 255));
            return std::array<std::uint8_t, 4>{v, v, v, 255};
        });
        tgatest::Tga t;
        t.type = 3, t.width = w, t.height = h, t.depth = 8, t.descriptor = 0x00;
        for (int i = 0; i < h; ++i)
            for (int x = 0; x < w; ++x)
                t.data.push_back(px[(std::size_t(h - 1 - i) * std::size_t(w) + std::size_t(x)) * 4]);
        d.push_back({"textures\\granite.tga", tgatest::gzip(tgatest::build(t)), w, h, px});
    }
    {
        // Mosaic: coloured stones and grout through a colour map of 24-bit
        // entries whose first index is 16, 8-bit indices, stored bottom row
        // first.
        const int w = 80, h = 60;
        const std::uint8_t kFirst = 16;
        const std::array<std::array<std::uint8_t, 3>, 6> colours = {{
            {60, 60, 60},
            {40, 80, 200},
            {60, 170, 230},
            {200, 120, 40},
            {90, 160, 70},
            {180, 60, 140},
        }}; // blue, green, red; the first is the grout
        auto index = [](int x, int y) {
            if (x % 10 == 0 || y % 10 == 0)
                return 0;
            return 1 + (x / 10 * 7 + y / 10 * 3) % 5;
        };
        const Bytes px = picture(w, h, [&](int x, int y) {
            const auto &c = colours[std::size_t(index(x, y))];
            return std::array<std::uint8_t, 4>{c[0], c[1], c[2], 255};
        });
        tgatest::Tga t;
        t.type = 1, t.colourMapType = 1, t.mapFirst = kFirst, t.mapLength = std::uint16_t(colours.size());
        t.mapEntryBits = 24, t.width = w, t.height = h, t.depth = 8, t.descriptor = 0x00;
        for (const auto &c : colours)
            t.data.insert(t.data.end(), c.begin(), c.end());
        for (int i = 0; i < h; ++i)
            for (int x = 0; x < w; ++x)
                t.data.push_back(std::uint8_t(kFirst + index(x, h - 1 - i)));
        d.push_back({"textures\\mosaic.tga", tgatest::build(t), w, h, px});
    }
    {
        const Bytes screen = demoScreen();
        Bytes px(screen.size());
        for (std::size_t i = 0; i < screen.size(); i += 4)
            px[i] = screen[i + 2], px[i + 1] = screen[i + 1], px[i + 2] = screen[i], px[i + 3] = screen[i + 3];
        d.push_back({"screens\\title.til", tgatest::gzip(tileEntry(tilesFromScreen(screen))), kScreenW, kScreenH, px});
    }
    {
        const std::vector<Glyph> glyphs = demoGlyphs();
        d.push_back({"fonts\\menu.laf", lafFont(8, 12, glyphs), 128, 224, fontSheet(8, 12, glyphs)});
    }
    {
        // An 8-bit bitmap with a colour table: stripes of the eight colours.
        bmptest::Bmp b;
        b.width = 160;
        b.height = 100;
        b.bits = 8;
        b.paletteSize = 8;
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x)
                b.indices.push_back(((x / 20) + (y / 25)) % 8);
        d.push_back({"bitmaps\\stripes.bmp", bmptest::build(b), 160, 100, {}});
    }
    return d;
}

} // namespace picturetest
