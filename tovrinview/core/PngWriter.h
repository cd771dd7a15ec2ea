// The PNG writer: the same pixel array the BMP writer takes, as a complete
// PNG file in memory (libpng does the encoding).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tv {

// Appends a PNG file of `pixels` (width * height pixels of 4 bytes: blue,
// green, red, fourth byte; top row first) to `stream`. A picture whose
// fourth bytes are all 255 becomes an 8-bit RGB file; any other keeps the
// fourth byte as its alpha channel (8-bit RGBA), so nothing the decoder
// gave is lost. Throws FormatError, leaving `stream` untouched, for a width
// or height below 1 (PNG has no empty pictures), a size whose byte count
// overflows, a pixel array shorter than width * height * 4 bytes, or an
// encoder failure.
void WritePNGToStream(std::vector<std::uint8_t> &stream, std::span<const std::uint8_t> pixels, std::int32_t width,
                      std::int32_t height);

} // namespace tv
