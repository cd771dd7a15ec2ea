// A charset (CHAR block): the bitmap font the game draws its texts with.
// Each glyph is a small picture of colour numbers (0 transparent, 1 and up
// through the charset's colour map) at 1, 2, 4 or 8 bits a pixel. Pure:
// bytes in, a value or the reason there is none out; a value in, the block's
// bytes out. The layout is described in docs/charset-format.md.
#pragma once

#include "outcome.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int charset_glyphs = 256;   // one per byte of a text
constexpr std::size_t charset_header_size = 33;   // up to the offset table
constexpr std::size_t charset_offset_base = 29;   // glyph offsets count from here (the bits-per-pixel byte)
constexpr std::size_t charset_glyph_header_size = 4;   // width, height, x, y

struct charset_glyph {
    bool present = false;   // false: the byte has no glyph (offset 0)
    int width = 0, height = 0;   // 0 to 255
    int x = 0, y = 0;   // signed bytes: -128 to 127
    std::vector<std::uint8_t> pixels;   // width x height colour numbers, row-major

    bool operator==(const charset_glyph &) const = default;
};

struct charset {
    std::uint32_t inner_size_gap = 0;   // block size minus the little-endian size at 8, kept when the block grows
    std::array<std::uint8_t, 2> unknown{};   // bytes 12 and 13, kept as found
    std::array<std::uint8_t, 15> colour_map{};   // the colours of numbers 1 to 15
    int bits_per_pixel = 1;   // 1, 2, 4 or 8
    int line_height = 0;   // the font's height, 0 to 255
    int count = 0;   // offset table entries (last glyph + 1), up to 256
    std::array<charset_glyph, charset_glyphs> glyphs{};

    // The block as read: encode_charset gives it back untouched while the
    // value says what it says, so bytes the format leaves free stay.
    std::vector<std::uint8_t> stored;

    bool operator==(const charset &other) const
    {
        return inner_size_gap == other.inner_size_gap && unknown == other.unknown && colour_map == other.colour_map &&
               bits_per_pixel == other.bits_per_pixel && line_height == other.line_height && count == other.count &&
               glyphs == other.glyphs;
    }
};

// Whether `bits` is a depth glyphs may be stored at.
inline bool charset_depth_allowed(int bits)
{
    return bits == 1 || bits == 2 || bits == 4 || bits == 8;
}

// The CHAR block at data[0, size): its tag, size, header, offset table and
// every glyph, each read within the block.
outcome<charset> decode_charset(const std::uint8_t *data, std::size_t size);

// The whole block, header included. The stored block when the value still
// decodes from it; else laid out anew: header, offset table of
// max(count, last glyph + 1) entries, the glyphs in byte order, each bit
// stream padded with 0 bits to a whole byte. Refused: a glyph larger than
// 255 a side, an offset past -128..127, a colour number the bits per pixel
// cannot hold, a depth the format does not have.
outcome<std::vector<std::uint8_t>> encode_charset(const charset &value);
