// LAF fonts: the bytes of one ".laf" entry to a 16 x 16 glyph sheet.
#pragma once

#include "Picture.h"

#include <span>

namespace tv {

// Draws the 256 glyphs in grey into a sheet of 16 x cell width by
// 16 x (cell height + 2) pixels. Throws FormatError for bytes that cannot
// form the sheet.
DecodedImage decodeLafFont(std::span<const std::uint8_t> laf);

} // namespace tv
