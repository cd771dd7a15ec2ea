// The PNG files a person edited, read back: an indexed file gives its
// colour slots as they are, any other kind its colours (red, green, blue,
// alpha), for the importer to match against the costume's palette.
// Pure: bytes in, pixels or the reason out.
#pragma once

#include "outcome.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Costume pictures are at most 65535 pixels a side; what one PNG may
// unpack to is bounded before anything is allocated.
constexpr std::uint32_t max_png_side = 65535;
constexpr std::uint64_t max_png_pixels = std::uint64_t(16) << 20;

struct png_picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool indexed = false;
    // indexed: one slot number per pixel; else four bytes (r, g, b, a) per
    // pixel. Row-major.
    std::vector<std::uint8_t> pixels;
};

outcome<png_picture> read_png(std::span<const std::uint8_t> bytes);
// The same into `picture`, whose pixel buffer is reused from file to file:
// empty, or the reason (`picture` then holds nothing of use).
std::string read_png_into(std::span<const std::uint8_t> bytes, png_picture &picture);
// The same read by libpng alone, for every file: what read_png must agree
// with wherever it takes its own shorter road.
outcome<png_picture> read_png_with_libpng(std::span<const std::uint8_t> bytes);
