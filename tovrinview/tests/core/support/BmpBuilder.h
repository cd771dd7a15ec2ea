// Builds small Windows BMP files for tests, byte by byte, so that each test
// states the variant it needs (header size, depth, compression, masks, colour
// table, row order) without sample files. No Qt.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace bmptest {

using Bytes = std::vector<std::uint8_t>;

// 0xRRGGBB. Channels of 0 or 255 survive any bit depth unchanged.
inline constexpr std::uint32_t kColours[8] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF,
                                              0xFFFFFF, 0xFFFF00, 0x00FFFF, 0xFF00FF};

enum : std::uint32_t { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6 };

inline void put16(Bytes &b, std::uint16_t v)
{
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
inline void put32(Bytes &b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}
inline void set16(Bytes &b, std::size_t at, std::uint16_t v)
{
    b.at(at) = std::uint8_t(v);
    b.at(at + 1) = std::uint8_t(v >> 8);
}
inline void set32(Bytes &b, std::size_t at, std::uint32_t v)
{
    for (std::size_t i = 0; i < 4; ++i)
        b.at(at + i) = std::uint8_t(v >> (8 * i));
}

// One BMP file to build. Pixel rows come either from `indices` (encoded at
// `bits`) or, when `data` is not empty, from `data` as it stands (run-length
// data, or rows written by hand).
struct Bmp {
    std::uint32_t headerSize = 40;
    int width = 3;
    int height = 2; // negative: rows stored top row first
    std::uint16_t planes = 1;
    std::uint16_t bits = 24;
    std::uint32_t compression = BI_RGB;
    int paletteSize = 0; // entries of kColours written as the colour table
    std::vector<std::uint32_t> masks; // red, green, blue (, alpha)
    std::vector<int> indices; // kColours index per pixel, top row first
    Bytes data; // pixel data written unchanged
};

inline int stride(int width, int bits) { return (width * bits + 31) / 32 * 4; }

inline std::uint32_t packMasked(std::uint32_t rgb, const std::vector<std::uint32_t> &masks)
{
    // With channels of 0 or 255 a channel is either its whole mask or nothing.
    std::uint32_t v = 0;
    if (rgb & 0xFF0000)
        v |= masks[0];
    if (rgb & 0x00FF00)
        v |= masks[1];
    if (rgb & 0x0000FF)
        v |= masks[2];
    if (masks.size() > 3)
        v |= masks[3];
    return v;
}

inline Bytes encodeRows(const Bmp &b)
{
    const int w = b.width, h = std::abs(b.height);
    const std::size_t rowBytes = std::size_t(stride(w, b.bits));
    Bytes out;
    for (int i = 0; i < h; ++i) {
        const int y = b.height < 0 ? i : h - 1 - i; // picture row stored at position i
        Bytes row(rowBytes, 0);
        for (int x = 0; x < w; ++x) {
            const int idx = b.indices.at(std::size_t(y * w + x));
            const std::uint32_t c = kColours[idx % 8];
            const std::size_t at = std::size_t(x);
            switch (b.bits) {
            case 1:
            case 4:
            case 8: {
                const int bitPos = x * b.bits;
                const int shift = 8 - b.bits - bitPos % 8;
                row[std::size_t(bitPos / 8)] |= std::uint8_t(idx << shift);
                break;
            }
            case 16: {
                const auto masks = b.masks.empty() ? std::vector<std::uint32_t>{0x7C00, 0x03E0, 0x001F} : b.masks;
                set16(row, at * 2, std::uint16_t(packMasked(c, masks)));
                break;
            }
            case 24:
                row[at * 3] = std::uint8_t(c);
                row[at * 3 + 1] = std::uint8_t(c >> 8);
                row[at * 3 + 2] = std::uint8_t(c >> 16);
                break;
            case 32:
                if (b.masks.empty())
                    set32(row, at * 4, c | 0xFF000000u);
                else
                    set32(row, at * 4, packMasked(c, b.masks));
                break;
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

inline Bytes build(const Bmp &b)
{
    const bool core = b.headerSize == 12;
    Bytes info;
    put32(info, b.headerSize);
    if (core) {
        put16(info, std::uint16_t(b.width));
        put16(info, std::uint16_t(b.height));
        put16(info, b.planes);
        put16(info, b.bits);
    } else {
        put32(info, std::uint32_t(b.width));
        put32(info, std::uint32_t(b.height));
        put16(info, b.planes);
        put16(info, b.bits);
        put32(info, b.compression);
        const bool rle = b.compression == BI_RLE8 || b.compression == BI_RLE4;
        put32(info, rle ? std::uint32_t(b.data.size()) : 0);
        put32(info, 2835);
        put32(info, 2835);
        const bool shortTable = b.paletteSize > 0 && b.bits <= 8 && b.paletteSize < (1 << b.bits);
        put32(info, shortTable ? std::uint32_t(b.paletteSize) : 0);
        put32(info, 0);
        info.resize(b.headerSize, 0);
        if (b.headerSize >= 108)
            set32(info, 56, 0x73524742); // colour space "sRGB"
    }
    // Masks start right after the first 40 bytes of the information header:
    // inside a longer header, behind a 40-byte one.
    Bytes extra;
    const bool fields = b.compression == BI_BITFIELDS || b.compression == BI_ALPHABITFIELDS;
    if (!core) {
        const std::size_t held = std::min<std::size_t>((b.headerSize - 40) / 4, 4);
        const std::size_t wanted = b.compression == BI_ALPHABITFIELDS ? 4 : 3;
        for (std::size_t i = 0; i < b.masks.size(); ++i) {
            if (i < held)
                set32(info, 40 + 4 * i, b.masks[i]);
            else if (fields && i < wanted)
                put32(extra, b.masks[i]);
        }
        // An alpha mask that the file has no room for is simply not written;
        // a missing one behind a 40-byte header with alpha is written as 0.
        for (std::size_t i = std::max(held, b.masks.size()); fields && i < wanted; ++i)
            put32(extra, 0);
    }
    for (int i = 0; i < b.paletteSize; ++i) {
        const std::uint32_t c = kColours[i % 8];
        extra.push_back(std::uint8_t(c));
        extra.push_back(std::uint8_t(c >> 8));
        extra.push_back(std::uint8_t(c >> 16));
        if (!core)
            extra.push_back(0);
    }
    const Bytes pixels = b.data.empty() ? encodeRows(b) : b.data;

    Bytes file{'B', 'M'};
    const std::uint32_t offBits = std::uint32_t(14 + info.size() + extra.size());
    put32(file, offBits + std::uint32_t(pixels.size()));
    put32(file, 0);
    put32(file, offBits);
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), extra.begin(), extra.end());
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

// A 3 x 2 picture using `colours` different colours, top row first.
inline std::vector<int> picture(int colours)
{
    return {1 % colours, 2 % colours, 3 % colours, 4 % colours, 0, 5 % colours};
}

inline Bmp indexed(std::uint32_t headerSize, std::uint16_t bits, int colours)
{
    Bmp b;
    b.headerSize = headerSize;
    b.bits = bits;
    // A core header has no count of colours: its table is always full.
    b.paletteSize = headerSize == 12 ? 1 << bits : colours;
    b.indices = picture(colours);
    return b;
}

inline Bmp direct(std::uint32_t headerSize, std::uint16_t bits, std::uint32_t compression = BI_RGB,
                  std::vector<std::uint32_t> masks = {})
{
    Bmp b;
    b.headerSize = headerSize;
    b.bits = bits;
    b.compression = compression;
    b.masks = std::move(masks);
    b.indices = picture(8);
    return b;
}

inline Bmp topDown(Bmp b)
{
    b.height = -b.height;
    return b;
}

inline const std::vector<std::uint32_t> k565 = {0xF800, 0x07E0, 0x001F};
inline const std::vector<std::uint32_t> k555 = {0x7C00, 0x03E0, 0x001F};
inline const std::vector<std::uint32_t> kBGRA = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
inline const std::vector<std::uint32_t> kRGBA = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};

// 6 x 3, indices 0-3 (black, red, green, blue), with runs, an absolute run,
// a delta that skips two pixels, ends of lines and the end of the bitmap.
inline Bmp rle8()
{
    Bmp b;
    b.width = 6;
    b.height = 3;
    b.bits = 8;
    b.compression = BI_RLE8;
    b.paletteSize = 4;
    b.data = {
        3, 1, 0, 3, 2, 3, 2, 0, 0, 0, // bottom row: 1 1 1 2 3 2
        0, 2, 2, 0, 4, 3, 0, 0, // middle row: skip 2, then 3 3 3 3
        6, 2, 0, 1, // top row: 2 x 6, end of bitmap
    };
    return b;
}

// 7 x 2 at 4 bits: an alternating run, an absolute run of three, end of line.
inline Bmp rle4()
{
    Bmp b;
    b.width = 7;
    b.height = 2;
    b.bits = 4;
    b.compression = BI_RLE4;
    b.paletteSize = 4;
    b.data = {
        4, 0x12, 0, 3, 0x33, 0x30, 0, 0, // bottom row: 1 2 1 2 3 3 3
        7, 0x30, 0, 1, // top row: 3 0 3 0 3 0 3, end of bitmap
    };
    return b;
}

// A file built from `b` with the `len`-byte field at `at` set to `value`.
inline Bytes patched(const Bmp &b, std::size_t at, std::uint32_t value, int len)
{
    Bytes f = build(b);
    if (len == 2)
        set16(f, at, std::uint16_t(value));
    else
        set32(f, at, value);
    return f;
}

} // namespace bmptest
