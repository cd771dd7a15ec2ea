// Indexed PNG: the pixels packed to the smallest bit depth that holds the
// palette, compressed with libdeflate, whose zlib stream and CRC are what a
// PNG file needs.
#include "png_encoder.h"

#include <libdeflate.h>

#include <cstring>
#include <iterator>
#include <new>

namespace {

void put_be32(std::vector<std::uint8_t> &out, std::size_t at, std::uint32_t value)
{
    out[at] = std::uint8_t(value >> 24);
    out[at + 1] = std::uint8_t(value >> 16);
    out[at + 2] = std::uint8_t(value >> 8);
    out[at + 3] = std::uint8_t(value);
}

// A chunk's length, type and data are in `out` from `start` on; its CRC
// (over type and data) goes after them.
void close_chunk(std::vector<std::uint8_t> &out, std::size_t start)
{
    put_be32(out, start, std::uint32_t(out.size() - start - 8));
    const std::uint32_t crc = libdeflate_crc32(0, out.data() + start + 4, out.size() - start - 4);
    out.resize(out.size() + 4);
    put_be32(out, out.size() - 4, crc);
}

// `width` colour numbers below 2^Bits, packed Bits to a byte's part.
template <int Bits>
void pack_row(const std::uint8_t *from, std::size_t width, std::uint8_t *to)
{
    constexpr int per_byte = 8 / Bits;
    constexpr unsigned mask = (1u << Bits) - 1;
    std::size_t x = 0;
    for (; x + per_byte <= width; x += per_byte) {
        unsigned byte = 0;
        for (int i = 0; i < per_byte; ++i)
            byte = (byte << Bits) | (from[x + std::size_t(i)] & mask);
        *to++ = std::uint8_t(byte);
    }
    if (x < width) {
        unsigned byte = 0;
        int i = 0;
        for (; x < width; ++x, ++i)
            byte = (byte << Bits) | (from[x] & mask);
        *to = std::uint8_t(byte << (Bits * (per_byte - i)));
    }
}

std::size_t open_chunk(std::vector<std::uint8_t> &out, const char (&type)[5])
{
    const std::size_t start = out.size();
    out.insert(out.end(), {0, 0, 0, 0});
    out.insert(out.end(), type, type + 4);
    return start;
}

}   // namespace

png_encoder::png_encoder(int level) : compressor_(libdeflate_alloc_compressor(level))
{
}

png_encoder::~png_encoder()
{
    libdeflate_free_compressor(compressor_);
}

outcome<done> png_encoder::encode(const png_source &source, const std::vector<rgb8> &palette,
                                  std::vector<std::uint8_t> &out, int transparent)
{
    out.clear();
    // PNG chunks hold at most 2^31 - 1 bytes; the picture limits keep a
    // sprite or a sheet far below that.
    constexpr std::uint64_t max_pixels = std::uint64_t(1) << 30;
    if (source.width < 1 || source.height < 1 || palette.empty() || palette.size() > 256 ||
        std::uint64_t(source.width) * std::uint64_t(source.height) > max_pixels || transparent >= int(palette.size())) {
        return failure{"a picture of " + std::to_string(source.width) + " x " + std::to_string(source.height) +
                       " pixels in " + std::to_string(palette.size()) + " colours cannot be written as PNG"};
    }
    if (!compressor_) {
        return failure{"Not enough memory"};
    }
    const std::size_t colors = palette.size();
    const int bits = colors <= 2 ? 1 : colors <= 4 ? 2 : colors <= 16 ? 4 : 8;

    try {
        pack_scanlines(source, bits);
        const std::size_t packed = compress();
        if (packed == 0) {
            return failure{"the compressed picture does not fit its buffer"};
        }
        write_file(source, bits, palette, transparent, std::span(packed_.data(), packed), out);
    } catch (const std::bad_alloc &) {
        out.clear();
        return failure{"Not enough memory"};
    }
    return {};
}

void png_encoder::pack_scanlines(const png_source &source, int bits)
{
    const std::size_t width = std::size_t(source.width), height = std::size_t(source.height);
    const std::size_t row_bytes = (width * std::size_t(bits) + 7) / 8;
    // Each row: filter type 0 (none; filters do not help indexed
    // pictures), then the pixels packed to the bit depth, first pixel in
    // the high bits.
    scanlines_.resize((row_bytes + 1) * height);
    for (std::size_t y = 0; y < height; ++y) {
        std::uint8_t *to = scanlines_.data() + y * (row_bytes + 1);
        *to++ = 0;
        const std::uint8_t *from = source.row(int(y));
        switch (bits) {
        case 8: std::memcpy(to, from, width); break;
        case 4: pack_row<4>(from, width, to); break;
        case 2: pack_row<2>(from, width, to); break;
        default: pack_row<1>(from, width, to); break;
        }
    }
}

std::size_t png_encoder::compress()
{
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor_, scanlines_.size());
    if (packed_.size() < bound)
        packed_.resize(bound);
    return libdeflate_zlib_compress(compressor_, scanlines_.data(), scanlines_.size(), packed_.data(), bound);
}

void png_encoder::write_file(const png_source &source, int bits, const std::vector<rgb8> &palette, int transparent,
                             std::span<const std::uint8_t> packed, std::vector<std::uint8_t> &out)
{
    // Signature, IHDR, PLTE, tRNS, IDAT and IEND: 8 + 5 x 12 + 13 + 3 x colours + 1 bytes besides the data.
    out.reserve(82 + 4 * palette.size() + packed.size());
    const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    out.insert(out.end(), std::begin(signature), std::end(signature));

    std::size_t chunk = open_chunk(out, "IHDR");
    out.resize(out.size() + 8);
    put_be32(out, chunk + 8, std::uint32_t(source.width));
    put_be32(out, chunk + 12, std::uint32_t(source.height));
    // Bit depth, colour type 3 (palette), deflate, filtering method 0, no interlace.
    out.insert(out.end(), {std::uint8_t(bits), 3, 0, 0, 0});
    close_chunk(out, chunk);

    chunk = open_chunk(out, "PLTE");
    for (const rgb8 &c : palette)
        out.insert(out.end(), {c.r, c.g, c.b});
    close_chunk(out, chunk);

    // The transparent colour's alpha 0, those before it 255; the colours
    // after it, not listed, opaque. No chunk: every colour opaque.
    if (transparent >= 0) {
        chunk = open_chunk(out, "tRNS");
        out.insert(out.end(), std::size_t(transparent), 255);
        out.push_back(0);
        close_chunk(out, chunk);
    }

    chunk = open_chunk(out, "IDAT");
    out.insert(out.end(), packed.begin(), packed.end());
    close_chunk(out, chunk);

    close_chunk(out, open_chunk(out, "IEND"));
}
