#include "PictureEntry.h"

namespace tv {

PictureKind bmpSaveDecoderFor(std::string_view)
{
    return PictureKind::Tile;
}

DecodedImage decodePictureEntry(PictureKind, std::span<const std::uint8_t>, TempFiles &, std::string_view,
                                const ProgressFn &)
{
    throw FormatError("Pictures cannot be decoded yet");
}

} // namespace tv
