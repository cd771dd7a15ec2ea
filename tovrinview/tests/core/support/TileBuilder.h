// Builds unpacked ".til" data (and its gzip packing) for tests, benchmarks
// and the demo bundle. Layout: a 20-byte header with the directory offset T
// at byte 4, filler up to T, a 128-byte tile directory with the tile count N
// at T + 16, then the tile records (A, B, A x B pixels of red, green, blue,
// fourth byte). Every stored value can be overridden to make damaged data.
// Self-contained: no other test support header, no Qt.
#pragma once

#include "TgaBuilder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tiletest {

using Bytes = std::vector<std::uint8_t>;

inline void appendLE32(Bytes &b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}
inline void putLE32(Bytes &b, std::size_t at, std::uint32_t v)
{
    for (std::size_t i = 0; i < 4; ++i)
        b.at(at + i) = std::uint8_t(v >> (8 * i));
}

// One stored pixel: red, green, blue, fourth byte.
using Rgbx = std::array<std::uint8_t, 4>;

struct Tile {
    std::int32_t a = 256;
    std::int32_t b = 256;
    Bytes pixels; // written unchanged; normally a * b * 4 bytes
};

// A 256 x 256 tile whose every pixel is `px`.
inline Tile solidTile(Rgbx px)
{
    Tile t;
    t.pixels.reserve(256 * 256 * 4);
    for (int i = 0; i < 256 * 256; ++i)
        t.pixels.insert(t.pixels.end(), px.begin(), px.end());
    return t;
}

// A tile of a x b pixels (rows of `a` pixels) from a function of row and
// column; no pixels when a or b is 0 or negative.
inline Tile tileOf(const std::function<Rgbx(int row, int column)> &pixel, std::int32_t a = 256, std::int32_t b = 256)
{
    Tile t{a, b, {}};
    if (a <= 0 || b <= 0)
        return t;
    t.pixels.reserve(std::size_t(a) * std::size_t(b) * 4);
    for (int r = 0; r < b; ++r)
        for (int c = 0; c < a; ++c) {
            const Rgbx px = pixel(r, c);
            t.pixels.insert(t.pixels.end(), px.begin(), px.end());
        }
    return t;
}

// Header and directory bytes that the decoder does not read are filled with
// these, so a decoder that reads the wrong field sees nonsense.
inline constexpr std::uint8_t kHeaderFiller = 0xEE;
inline constexpr std::uint8_t kDirectoryFiller = 0xDD;

struct TileScreen {
    std::vector<Tile> tiles;
    std::int32_t directoryOffset = 20; // T; the builder pads up to it (at least 20)
    std::optional<std::int32_t> count; // stored N; unset: the number of tiles
    std::optional<std::int32_t> storedT; // stored T when it should differ from the layout

    Bytes bytes() const
    {
        if (directoryOffset < 20)
            throw std::logic_error("TileScreen: the directory must follow the 20-byte header");
        // The 20-byte header and any padding up to the directory.
        Bytes out(std::size_t(directoryOffset), kHeaderFiller);
        putLE32(out, 4, std::uint32_t(storedT.value_or(directoryOffset)));
        const std::size_t dir = out.size();
        out.resize(dir + 128, kDirectoryFiller);
        putLE32(out, dir + 16, std::uint32_t(count.value_or(std::int32_t(tiles.size()))));
        for (const Tile &t : tiles) {
            appendLE32(out, std::uint32_t(t.a));
            appendLE32(out, std::uint32_t(t.b));
            out.insert(out.end(), t.pixels.begin(), t.pixels.end());
        }
        return out;
    }
};

// Tile k of `count` tiles whose pixels all are {k + 1, k + 0x40, k + 0x80, k + 0xC0}:
// every tile and every byte of a pixel tells apart from the others.
inline Rgbx numberedPixel(int k)
{
    return {std::uint8_t(k + 1), std::uint8_t(k + 0x40), std::uint8_t(k + 0x80), std::uint8_t(k + 0xC0)};
}
inline TileScreen numberedTiles(int count)
{
    TileScreen s;
    for (int k = 0; k < count; ++k)
        s.tiles.push_back(solidTile(numberedPixel(k)));
    return s;
}

// The five tiles whose assembled screen is `screen`: 640 x 480 pixels of
// blue, green, red, fourth byte, top row first (the decoder's output). The
// right half of tile 2 carries the bottom-right 128 x 224 block; the rows
// that no screen pixel comes from stay 0.
inline TileScreen tilesForScreen(const Bytes &screen)
{
    if (screen.size() != std::size_t(640) * 480 * 4)
        throw std::logic_error("tilesForScreen: the screen must be 640 x 480 x 4 bytes");
    const auto at = [&](int x, int y) -> Rgbx {
        if (x >= 640 || y >= 480)
            return {0, 0, 0, 0};
        const std::uint8_t *p = &screen[(std::size_t(y) * 640 + std::size_t(x)) * 4];
        return {p[2], p[1], p[0], p[3]};
    };
    TileScreen s;
    s.tiles.push_back(tileOf([&](int r, int c) { return at(c, r); }));
    s.tiles.push_back(tileOf([&](int r, int c) { return at(256 + c, r); }));
    s.tiles.push_back(tileOf([&](int r, int c) { return c < 128 ? at(512 + c, r) : at(512 + c - 128, 256 + r); }));
    s.tiles.push_back(tileOf([&](int r, int c) { return at(c, 256 + r); }));
    s.tiles.push_back(tileOf([&](int r, int c) { return at(256 + c, 256 + r); }));
    return s;
}

// `data` packed as one gzip member, the form ".til" entries take in a bundle.
inline Bytes gzipped(const Bytes &data, int level = Z_DEFAULT_COMPRESSION) { return tgatest::gzip(data, level); }

// A screen to show: colour gradients with a grid of 32-pixel squares and a
// white frame, so that a misplaced tile or a red/blue mix-up is plain to see.
inline Bytes demoScreenPixels()
{
    Bytes px(std::size_t(640) * 480 * 4);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            std::uint8_t *p = &px[(std::size_t(y) * 640 + std::size_t(x)) * 4];
            const bool frame = x < 4 || y < 4 || x >= 636 || y >= 476;
            const bool dark = ((x / 32) + (y / 32)) % 2 == 0;
            const int shade = dark ? 60 : 0;
            p[0] = frame ? 255 : std::uint8_t(std::max(0, y * 255 / 479 - shade)); // blue grows downward
            p[1] = frame ? 255 : std::uint8_t(std::max(0, 96 - shade / 2));
            p[2] = frame ? 255 : std::uint8_t(std::max(0, x * 255 / 639 - shade)); // red grows rightward
            p[3] = 255;
        }
    return px;
}

} // namespace tiletest
