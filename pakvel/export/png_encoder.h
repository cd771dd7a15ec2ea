// The export's one PNG writer.
#pragma once

#include "palette.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Indexed PNG files of colour numbers with a given palette, one colour
// (colour 0 unless the caller names another, or none) fully transparent and
// every other colour opaque. One encoder per thread: it
// keeps its compressor and buffers from one picture to the next, which is
// most of the cost of a small sprite.
struct png_source {
    int width = 0;
    int height = 0;
    const std::uint8_t *const *rows = nullptr;   // used when set
    const std::uint8_t *pixels = nullptr;   // else: rows `width` bytes apart
    const std::uint8_t *row(int y) const { return rows ? rows[y] : pixels + std::size_t(y) * std::size_t(width); }
};

class png_encoder {
public:
    // Sprites are small and flat: the fastest level loses little.
    explicit png_encoder(int level = 1);
    ~png_encoder();
    png_encoder(const png_encoder &) = delete;
    png_encoder &operator=(const png_encoder &) = delete;

    // `row(y)` gives row y's `width` colour numbers, each below the palette
    // size. The error says why the picture cannot be written.
    // `transparent` is the colour number written transparent, -1 for none.
    outcome<done> encode(const png_source &source, const std::vector<rgb8> &palette, std::vector<std::uint8_t> &out,
                         int transparent = 0);

private:
    // The rows, each after its filter byte, into `scanlines_`.
    void pack_scanlines(const png_source &source, int bits);
    // The scanlines' zlib stream into `packed_`: its size, 0 when it did not fit.
    std::size_t compress();
    // The file around the compressed pixels.
    static void write_file(const png_source &source, int bits, const std::vector<rgb8> &palette, int transparent,
                           std::span<const std::uint8_t> packed, std::vector<std::uint8_t> &out);

    struct libdeflate_compressor *compressor_ = nullptr;
    std::vector<std::uint8_t> scanlines_, packed_;
};
