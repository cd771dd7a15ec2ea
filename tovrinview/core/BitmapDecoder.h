// Our own Windows BMP reader: a complete BMP file in memory to a pixel
// array. The image window shows only what this decoder produced, so every
// ".bmp" entry is judged by one set of rules, with every read bounds-checked
// and every size checked before anything is allocated.
#pragma once

#include "Picture.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tv {

// DecodedImage and PictureLimits come from Picture.h; the
// fourth byte is 255 unless the file carries an alpha mask.
// A run-length file may describe up to this many pixels whatever its size;
// beyond that it needs one byte of run-length data per kRlePixelsPerByte
// pixels, so a few bytes cannot make us allocate a huge picture.
inline constexpr std::size_t kRleFreePixels = std::size_t(1) << 20;
inline constexpr std::size_t kRlePixelsPerByte = 2048;

// Accepts the file header "BM" followed by a 12-byte core header or an
// information header of 40 bytes or more (52, 56, 64, 108, 124 and any other
// size that the file holds); one plane; 1, 4, 8, 16, 24 or 32 bits per pixel
// (1, 4, 8 or 24 with a core header); no compression, RLE8 at 8 bits, RLE4 at
// 4 bits, bit fields or bit fields with alpha at 16 and 32 bits.
//
// Pictures of width or height 0 are accepted and give an empty pixel array.
// Colour indices beyond the colour table give opaque black, as do pixels that
// a run-length file never paints. Runs and deltas that leave the picture are
// clipped; run-length data that ends without its end-of-bitmap mark ends the
// picture there.
//
// Throws FormatError ("Not a valid bitmap: <reason>") for anything else,
// a picture beyond `limits` included.
DecodedImage decodeBmp(std::span<const std::uint8_t> bytes, const PictureLimits &limits = {});

} // namespace tv
