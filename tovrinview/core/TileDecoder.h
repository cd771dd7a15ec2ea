// Tile screens: the unpacked bytes of one ".til" entry to a 640 x 480 picture.
#pragma once

#include "Picture.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace tv {

// Every tile screen is this size, whatever its tiles hold.
inline constexpr std::int32_t kTileScreenWidth = 640;
inline constexpr std::int32_t kTileScreenHeight = 480;
// The tile table has room for this many tiles; counts outside 1..12 are refused.
inline constexpr std::int32_t kMaxTileCount = 12;
// The first six tiles are placed; each needs 256 rows of 256 pixels.
inline constexpr std::size_t kPlacedTileCount = 6;
inline constexpr std::int64_t kTilePixels = 256 * 256;

// Reads T and N, places the tiles into the 768 x 512 screen buffer, moves
// the right half of tile 2, swaps red and blue and returns the 640 x 480
// screen. Reports "Loading tiles...", "Copying tiles...", "Still copying..."
// and "Creating screen..." through `progress` as each stage begins, and ""
// once the screen is done (a caller that catches a failure empties its
// status text itself).
//
// Throws FormatError ("Not a valid tile screen: <reason>"), before anything
// is allocated, when the data is shorter than its 20-byte header, when the
// tile directory at T does not lie inside the data, when N is below 1 or
// above 12, when a tile record (placed or not) runs past the end of the data
// or has a negative A x B, and when one of the first six tiles has an A x B
// below 65536. Tiles after the sixth are checked but never placed, so any
// non-negative size serves for them. The screen buffer must fit `limits`.
DecodedImage AssembleTiles(std::span<const std::uint8_t> unpacked, const ProgressFn &progress = {},
                           const PictureLimits &limits = {});

} // namespace tv
