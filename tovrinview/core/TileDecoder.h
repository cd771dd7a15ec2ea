// Tile screens: the unpacked bytes of one ".til" entry to a 640 x 480 picture.
#pragma once

#include "Picture.h"

#include <span>

namespace tv {

// Reads T and N, places the tiles into the 768 x 512 screen buffer, moves
// the right half of tile 2, swaps red and blue and returns the 640 x 480
// screen. Reports "Loading tiles...", "Copying tiles...", "Still copying..."
// and "Creating screen..." through `progress`. Throws FormatError for bytes
// that cannot form the screen.
DecodedImage AssembleTiles(std::span<const std::uint8_t> unpacked, const ProgressFn &progress = {});

} // namespace tv
