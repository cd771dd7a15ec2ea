// Small picture entries of every kind the converter handles, built byte by
// byte: what each format needs to decode, and no more.
#pragma once

#include "BundleBuilder.h"
#include "TgaBuilder.h"

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace tvtest {

using Bytes = std::vector<std::uint8_t>;

// `in` as a gzip stream, as the game packs its entries.
inline Bytes gzipped(const Bytes &in) { return tgatest::gzip(in, Z_BEST_SPEED); }

// An uncompressed true-colour TGA of w x h pixels at 24 or 32 bits, every
// pixel a different colour (and, at 32 bits, a different alpha).
inline Bytes smallTga(int w, int h, int depth)
{
    Bytes t(18, 0);
    t[2] = 2;
    t[12] = std::uint8_t(w), t[13] = std::uint8_t(w >> 8);
    t[14] = std::uint8_t(h), t[15] = std::uint8_t(h >> 8);
    t[16] = std::uint8_t(depth);
    for (int i = 0; i < w * h; ++i) {
        t.push_back(std::uint8_t(10 + 40 * i)); // blue
        t.push_back(std::uint8_t(200 - 30 * i)); // green
        t.push_back(std::uint8_t(7 * i)); // red
        if (depth == 32)
            t.push_back(std::uint8_t(255 - 60 * i));
    }
    return t;
}

// Unpacked tile data: T = 20, a 128-byte directory holding N at T + 16,
// then N tiles of 256 x 256 pixels (red, green, blue, fourth byte), tile k
// painted in a colour of its own with a diagonal stripe.
inline Bytes tileData(int tiles)
{
    Bytes d(20, 0);
    putLE32(d, 4, 20);
    d.resize(20 + 128, 0);
    putLE32(d, 20 + 16, std::uint32_t(tiles));
    for (int k = 0; k < tiles; ++k) {
        appendLE32(d, 256);
        appendLE32(d, 256);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                const bool stripe = x == y;
                d.push_back(std::uint8_t(stripe ? 255 : 40 * k)); // red
                d.push_back(std::uint8_t(stripe ? 255 : x)); // green
                d.push_back(std::uint8_t(stripe ? 0 : y)); // blue
                d.push_back(255);
            }
    }
    return d;
}

// A LAF font of cells 3 wide and 2 high whose glyphs 'A' and 'z' have
// bitmaps (grey levels), the rest none.
inline Bytes smallLaf()
{
    Bytes f(4640, 0);
    putLE32(f, 8, 3); // cell width
    putLE32(f, 12, 2); // cell height
    const Bytes glyphA = {0, 90, 0, 120, 0, 250};
    const Bytes glyphZ = {255, 1, 255, 2};
    auto record = [&](int glyph, std::uint32_t offset, std::uint32_t w, std::uint32_t h) {
        const std::size_t at = 544 + 16 * std::size_t(glyph);
        putLE32(f, at, offset);
        putLE32(f, at + 8, w);
        putLE32(f, at + 12, h);
    };
    record('A', 0, 3, 2);
    record('z', 6, 2, 2);
    f.insert(f.end(), glyphA.begin(), glyphA.end());
    f.insert(f.end(), glyphZ.begin(), glyphZ.end());
    return f;
}

} // namespace tvtest
