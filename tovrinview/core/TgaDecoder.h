// TGA images: the bytes of one TGA file (already unpacked) to a picture.
#pragma once

#include "Picture.h"

#include <span>

namespace tv {

inline constexpr std::size_t kTgaHeaderSize = 18;

// Types 2 (uncompressed) and 10 (run-length) true-colour at depths 24 and
// 32: the stored blue, green, red (and alpha at 32 bits) in that order, the
// fourth byte 255 at 24 bits. Any other type, and type 2 at any other depth,
// gives a black picture (all bytes 0) of the declared size.
//
// The image data is read from byte 18 on, whatever the ID length and the
// colour map fields say. The first stored row is the top row, unless the
// descriptor bit of value 8 is set: then the rows are reversed, after
// "Flipping image..." went to `progress`. No other descriptor bit counts.
// Bytes after the picture's data are ignored.
//
// Throws FormatError, before anything is allocated where it can tell, for a
// file shorter than its header, a picture beyond `limits`, image data that ends before the picture is complete, a
// raw or run packet that reaches past the last pixel, and run-length data
// at a depth other than 24 or 32.
DecodedImage decodeTga(std::span<const std::uint8_t> tga, const ProgressFn &progress = {},
                       const PictureLimits &limits = {});

} // namespace tv
