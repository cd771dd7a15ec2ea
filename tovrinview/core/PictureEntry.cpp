#include "PictureEntry.h"

#include "BitmapDecoder.h"
#include "EntryTypes.h"

namespace tv {

PictureKind bmpSaveDecoderFor(std::string_view rawName)
{
    const std::string name = lowerAscii(rawName);
    if (name.find(".til") != std::string::npos)
        return PictureKind::Tile;
    if (name.find(".tga") != std::string::npos)
        return PictureKind::Tga;
    if (name.find(".laf") != std::string::npos)
        return PictureKind::Font;
    if (name.find(".bmp") != std::string::npos)
        return PictureKind::Bitmap;
    return PictureKind::Tile;
}

DecodedImage decodePictureEntry(PictureKind kind, std::span<const std::uint8_t> entryBytes, TempFiles &,
                                std::string_view, const ProgressFn &)
{
    if (kind == PictureKind::Bitmap)
        return decodeBmp(entryBytes);
    throw FormatError("Pictures of this kind cannot be decoded yet");
}

} // namespace tv
