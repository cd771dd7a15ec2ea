// TGA images: the bytes of one TGA file (already unpacked) to a picture.
#pragma once

#include "Picture.h"

#include <span>

namespace tv {

// Types 2 and 10 at depths 24 and 32; any other type or depth gives a black
// picture of the declared size. Reports "Flipping image..." through
// `progress` before reversing the rows. Throws FormatError for bytes that
// cannot form the picture.
DecodedImage decodeTga(std::span<const std::uint8_t> tga, const ProgressFn &progress = {});

} // namespace tv
