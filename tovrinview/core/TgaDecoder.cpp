#include "TgaDecoder.h"

namespace tv {

DecodedImage decodeTga(std::span<const std::uint8_t>, const ProgressFn &)
{
    throw FormatError("TGA images cannot be decoded yet");
}

} // namespace tv
