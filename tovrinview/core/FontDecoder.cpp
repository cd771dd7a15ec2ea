#include "FontDecoder.h"

namespace tv {

DecodedImage decodeLafFont(std::span<const std::uint8_t>)
{
    throw FormatError("LAF fonts cannot be decoded yet");
}

} // namespace tv
