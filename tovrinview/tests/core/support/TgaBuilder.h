// Builds small TGA files and gzip streams for tests, benchmarks and the demo,
// byte by byte, so each test states the header and data it needs. No Qt.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace tgatest {

using Bytes = std::vector<std::uint8_t>;

struct Tga {
    std::uint8_t idLength = 0;
    std::uint8_t colourMapType = 0;
    std::uint8_t type = 2;
    std::uint16_t mapFirst = 0; // index of the colour map's first entry
    std::uint16_t mapLength = 0; // entries in the colour map
    std::uint8_t mapEntryBits = 0; // 15, 16, 24 or 32
    std::uint16_t width = 1;
    std::uint16_t height = 1;
    std::uint8_t depth = 24;
    std::uint8_t descriptor = 0;
    Bytes data; // everything after the 18-byte header (ID, colour map, pixels), as it stands
};

inline Bytes build(const Tga &t)
{
    // Sized once: appending to the 18 header bytes sends GCC 12's bounds
    // check down a path it misjudges.
    Bytes b(18 + t.data.size(), 0);
    b[0] = t.idLength;
    b[1] = t.colourMapType;
    b[2] = t.type;
    b[3] = std::uint8_t(t.mapFirst);
    b[4] = std::uint8_t(t.mapFirst >> 8);
    b[5] = std::uint8_t(t.mapLength);
    b[6] = std::uint8_t(t.mapLength >> 8);
    b[7] = t.mapEntryBits;
    b[12] = std::uint8_t(t.width);
    b[13] = std::uint8_t(t.width >> 8);
    b[14] = std::uint8_t(t.height);
    b[15] = std::uint8_t(t.height >> 8);
    b[16] = t.depth;
    b[17] = t.descriptor;
    std::copy(t.data.begin(), t.data.end(), b.begin() + 18);
    return b;
}

// Run-length packets for `pixels` (p bytes each, in stored order): runs of
// two or more equal pixels become run packets, everything else raw packets;
// no packet crosses a row end, as encoders of the format do.
inline Bytes encodeRunLength(const Bytes &pixels, std::size_t p, std::size_t width)
{
    Bytes out;
    const std::size_t count = pixels.size() / p;
    auto same = [&](std::size_t a, std::size_t b) { return std::memcmp(&pixels[a * p], &pixels[b * p], p) == 0; };
    for (std::size_t rowStart = 0; rowStart < count; rowStart += width) {
        const std::size_t rowEnd = rowStart + width;
        std::size_t k = rowStart;
        while (k < rowEnd) {
            std::size_t run = 1;
            while (k + run < rowEnd && run < 128 && same(k, k + run))
                ++run;
            if (run >= 2) {
                out.push_back(std::uint8_t(0x80 | (run - 1)));
                out.insert(out.end(), &pixels[k * p], &pixels[k * p] + p);
                k += run;
                continue;
            }
            std::size_t raw = 1;
            while (k + raw < rowEnd && raw < 128 && !(k + raw + 1 < rowEnd && same(k + raw, k + raw + 1)))
                ++raw;
            out.push_back(std::uint8_t(raw - 1));
            out.insert(out.end(), &pixels[k * p], &pixels[k * p] + raw * p);
            k += raw;
        }
    }
    return out;
}

// A gzip stream of `in`, as the gzip command writes one.
inline Bytes gzip(const Bytes &in, int level = Z_BEST_COMPRESSION)
{
    z_stream zs{};
    if (deflateInit2(&zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    Bytes out(deflateBound(&zs, uLong(in.size())) + 32);
    zs.next_in = const_cast<Bytef *>(in.data());
    zs.avail_in = uInt(in.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    return out;
}

// A 2 x 2 32-bit picture stored run-length, rows reversed by the descriptor.
inline Bytes smallTga()
{
    Tga t;
    t.type = 10;
    t.width = 2;
    t.height = 2;
    t.depth = 32;
    t.descriptor = 0x08;
    t.data = {0x81, 1, 2, 3, 4, 0x01, 5, 6, 7, 8, 9, 10, 11, 12};
    return build(t);
}

// n bytes that repeat no short pattern, for packing tests.
inline Bytes counting(std::size_t n)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = std::uint8_t(i * 7 + i / 251);
    return b;
}

} // namespace tgatest
