#include "TileDecoder.h"

namespace tv {

DecodedImage AssembleTiles(std::span<const std::uint8_t>, const ProgressFn &)
{
    throw FormatError("Tile screens cannot be decoded yet");
}

} // namespace tv
