// CHAR blocks for the tests, the demo and the benchmarks, laid out as an
// independent compiler writes them: header, an offset table of last glyph + 1
// entries, the glyphs in byte order, each bit stream padded with 0 bits.
// Glyphs are drawn as rows of digits (colour numbers 0-9, a-f as 10-15; '.'
// is 0).
#pragma once

#include "lec_builder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace charset_fixture {

using lec::bytes;

struct glyph_art {
    int byte = 0;
    std::vector<std::string> rows;   // all of one length; none: a glyph of 0 x 0
    int x = 0, y = 0;
    int width = -1;   // only for a glyph without rows: its width with height 0
};

inline int colour_of(char c)
{
    if (c == '.')
        return 0;
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    throw std::invalid_argument(std::string("not a colour digit: ") + c);
}

// `gap`: the block's size minus the little-endian size at 8.
inline bytes char_block(int bits, int line_height, const std::vector<glyph_art> &glyphs,
                        std::array<std::uint8_t, 15> colour_map = {}, std::uint32_t gap = 15,
                        std::array<std::uint8_t, 2> unknown = {0x63, 0x03})
{
    int count = 0;
    for (const glyph_art &g : glyphs)
        count = std::max(count, g.byte + 1);
    bytes head(33 + 4 * std::size_t(count), 0);
    bytes body;
    head[12] = unknown[0];
    head[13] = unknown[1];
    for (int i = 0; i < 15; ++i)
        head[14 + std::size_t(i)] = colour_map[std::size_t(i)];
    head[29] = std::uint8_t(bits);
    head[30] = std::uint8_t(line_height);
    head[31] = std::uint8_t(count);
    head[32] = std::uint8_t(count >> 8);
    for (int byte = 0; byte < count; ++byte) {
        for (const glyph_art &g : glyphs) {
            if (g.byte != byte)
                continue;
            const std::uint32_t offset = std::uint32_t(head.size() + body.size() - 29);
            for (int k = 0; k < 4; ++k)
                head[33 + 4 * std::size_t(byte) + std::size_t(k)] = std::uint8_t(offset >> (8 * k));
            const int height = int(g.rows.size());
            const int width = g.rows.empty() ? std::max(g.width, 0) : int(g.rows[0].size());
            body.insert(body.end(), {std::uint8_t(width), std::uint8_t(height), std::uint8_t(std::int8_t(g.x)),
                                     std::uint8_t(std::int8_t(g.y))});
            unsigned acc = 0;
            int filled = 0;
            for (const std::string &row : g.rows)
                for (const char c : row) {
                    acc = (acc << bits) | unsigned(colour_of(c));
                    filled += bits;
                    if (filled == 8) {
                        body.push_back(std::uint8_t(acc));
                        acc = 0;
                        filled = 0;
                    }
                }
            if (filled > 0)
                body.push_back(std::uint8_t(acc << (8 - filled)));
        }
    }
    bytes out = lec::cat({head, body});
    const std::uint32_t size = std::uint32_t(out.size());
    const bytes be = lec::be32(size);
    std::copy(be.begin(), be.end(), out.begin() + 4);
    out[0] = 'C';
    out[1] = 'H';
    out[2] = 'A';
    out[3] = 'R';
    const std::uint32_t inner = size - gap;
    for (int k = 0; k < 4; ++k)
        out[8 + std::size_t(k)] = std::uint8_t(inner >> (8 * k));
    return out;
}

}   // namespace charset_fixture
