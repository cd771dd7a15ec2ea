// Builds LAF font entries for tests, benchmarks and the demo bundle.
// Layout: a 32-byte head (cell width at 8, cell height at 12), 512 unused
// bytes, 256 glyph records of 16 bytes (data offset, unused, width, height)
// at 544, then the glyph data area at 4640. Bitmaps are laid out in glyph
// order unless a glyph names its own data offset. Self-contained: no other
// test support header, no Qt.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace laftest {

using Bytes = std::vector<std::uint8_t>;

inline void putLE32(Bytes &b, std::size_t at, std::uint32_t v)
{
    for (std::size_t i = 0; i < 4; ++i)
        b.at(at + i) = std::uint8_t(v >> (8 * i));
}

inline constexpr std::size_t kRecordsAt = 544;
inline constexpr std::size_t kDataAt = 4640;
// Bytes the decoder never reads hold this, so a decoder that reads the wrong
// field sees nonsense.
inline constexpr std::uint8_t kFiller = 0xA5;

struct Glyph {
    std::int32_t width = 0;
    std::int32_t height = 0;
    Bytes bitmap; // normally width * height bytes
    std::optional<std::int32_t> dataOffset; // unset: where the builder put the bitmap
};

// A glyph of w x h bytes all `v`.
inline Glyph solidGlyph(std::int32_t w, std::int32_t h, std::uint8_t v)
{
    return {w, h, Bytes(std::size_t(w) * std::size_t(h), v), {}};
}

struct Font {
    std::int32_t cellWidth = 8;
    std::int32_t cellHeight = 12;
    std::array<Glyph, 256> glyphs{};
    Bytes trailer; // appended after the bitmaps

    // The offset of record k's first field in the entry.
    static std::size_t recordAt(std::size_t k) { return kRecordsAt + 16 * k; }

    Bytes bytes() const
    {
        Bytes out(kDataAt, kFiller);
        putLE32(out, 8, std::uint32_t(cellWidth));
        putLE32(out, 12, std::uint32_t(cellHeight));
        for (std::size_t k = 0; k < glyphs.size(); ++k) {
            const Glyph &g = glyphs[k];
            const std::size_t at = recordAt(k);
            std::int32_t offset = g.dataOffset.value_or(0);
            if (!g.dataOffset && !g.bitmap.empty()) {
                offset = std::int32_t(out.size() - kDataAt);
                out.insert(out.end(), g.bitmap.begin(), g.bitmap.end());
            }
            putLE32(out, at, std::uint32_t(offset));
            putLE32(out, at + 8, std::uint32_t(g.width));
            putLE32(out, at + 12, std::uint32_t(g.height));
        }
        out.insert(out.end(), trailer.begin(), trailer.end());
        return out;
    }
};

// A font to look at: 10 x 12 cells, each glyph a grey frame whose level grows
// with the glyph number and the glyph's number in hexadecimal digits of full
// ink inside it.
inline Font demoFont()
{
    // 3 x 5 digits 0-F, one row of three bits per entry, top row first.
    static constexpr std::uint8_t kDigits[16][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
                                                    {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
                                                    {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}, {7, 5, 7, 5, 5}, {6, 5, 6, 5, 6},
                                                    {7, 4, 4, 4, 7}, {6, 5, 5, 5, 6}, {7, 4, 6, 4, 7}, {7, 4, 6, 4, 4}};
    Font f;
    f.cellWidth = 10;
    f.cellHeight = 12;
    for (int k = 0; k < 256; ++k) {
        Glyph &g = f.glyphs[std::size_t(k)];
        g.width = 9;
        g.height = 11;
        g.bitmap.assign(9 * 11, 0);
        const auto set = [&](int x, int y, std::uint8_t v) { g.bitmap[std::size_t(y * 9 + x)] = v; };
        const std::uint8_t frame = std::uint8_t(40 + k * 3 / 4);
        for (int i = 0; i < 9; ++i) {
            set(i, 0, frame);
            set(i, 10, frame);
        }
        for (int i = 0; i < 11; ++i) {
            set(0, i, frame);
            set(8, i, frame);
        }
        for (int d = 0; d < 2; ++d) {
            const auto &digit = kDigits[d == 0 ? k >> 4 : k & 15];
            for (int row = 0; row < 5; ++row)
                for (int bit = 0; bit < 3; ++bit)
                    if (digit[row] & (4 >> bit))
                        set(1 + d * 4 + bit, 3 + row, 255);
        }
    }
    return f;
}

} // namespace laftest
