#include "PictureEntry.h"

#include "BMPTools.h"
#include "BitmapDecoder.h"
#include "EntryTypes.h"
#include "FontDecoder.h"
#include "TgaDecoder.h"
#include "TileDecoder.h"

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

std::string_view loadingText(PictureKind kind)
{
    switch (kind) {
    case PictureKind::Tga:
        return "Loading TGA image...";
    case PictureKind::Font:
        return "Loading LAF font...";
    case PictureKind::Bitmap:
        return "Loading bitmap...";
    case PictureKind::Tile:
        break;
    }
    return {};
}

const char *entrySizeMessageFor(PictureKind kind)
{
    return kind == PictureKind::Tga ? kTgaEntrySizeMessage : kEntrySizeMessage;
}

void checkEntrySize(PictureKind kind, const TFileHeader &entry)
{
    if (!entrySizeAcceptable(entry))
        throw EntrySizeError(entrySizeMessageFor(kind));
}

bool needsUnpacking(PictureKind kind, std::span<const std::uint8_t> entryBytes)
{
    return kind == PictureKind::Tile || (kind == PictureKind::Tga && hasGzipSignature(entryBytes));
}

std::vector<std::uint8_t> unpackPictureEntry(PictureKind kind, std::span<const std::uint8_t> entryBytes,
                                             std::string_view entryName, const ProgressFn &progress,
                                             const PictureLimits &limits, const UnpackFn &unpack)
{
    if (kind == PictureKind::Tga && progress)
        progress("Uncompressing TGA image...");
    const std::size_t limit = maxUnpackedBytes(limits);
    return unpack ? unpack(kind, entryBytes, entryName, limit) : gunzip(entryBytes, entryName, limit);
}

DecodedImage decodeUnpacked(PictureKind kind, std::span<const std::uint8_t> bytes, const ProgressFn &progress,
                            const PictureLimits &limits)
{
    switch (kind) {
    case PictureKind::Tile:
        return AssembleTiles(bytes, progress, limits);
    case PictureKind::Tga:
        return decodeTga(bytes, progress, limits);
    case PictureKind::Font:
        return decodeLafFont(bytes, limits);
    case PictureKind::Bitmap:
        break;
    }
    return decodeBmp(bytes, limits);
}

DecodedImage decodePictureEntry(PictureKind kind, std::span<const std::uint8_t> entryBytes, std::string_view entryName,
                                const ProgressFn &progress, const PictureLimits &limits, const UnpackFn &unpack)
{
    if (!needsUnpacking(kind, entryBytes))
        return decodeUnpacked(kind, entryBytes, progress, limits);
    const std::vector<std::uint8_t> unpacked =
        unpackPictureEntry(kind, entryBytes, entryName, progress, limits, unpack);
    return decodeUnpacked(kind, unpacked, progress, limits);
}

namespace {

// The steps of readPictureEntry up to the decoder; `decode` gets the bytes
// that need no more unpacking.
template <class Decode>
auto readThenDecode(PictureKind kind, BundleFile &file, const BundleEntry &entry, const ProgressFn &progress,
                    const PictureLimits &limits, const UnpackFn &unpack, Decode decode)
{
    const std::string_view loading = loadingText(kind);
    if (progress && !loading.empty())
        progress(loading);
    checkEntrySize(kind, entry.record);
    std::vector<std::uint8_t> stored = readEntryBytes(file, entry.record);
    if (!needsUnpacking(kind, stored))
        return decode(std::span<const std::uint8_t>(stored));
    const std::vector<std::uint8_t> unpacked = unpackPictureEntry(kind, stored, entry.name, progress, limits, unpack);
    std::vector<std::uint8_t>().swap(stored);
    return decode(std::span<const std::uint8_t>(unpacked));
}

} // namespace

DecodedImage readPictureEntry(PictureKind kind, BundleFile &file, const BundleEntry &entry, const ProgressFn &progress,
                              const PictureLimits &limits, const UnpackFn &unpack)
{
    return readThenDecode(kind, file, entry, progress, limits, unpack, [&](std::span<const std::uint8_t> bytes) {
        return decodeUnpacked(kind, bytes, progress, limits);
    });
}

BmpPicture readPictureEntryAsBmp(PictureKind kind, BundleFile &file, const BundleEntry &entry,
                                 const ProgressFn &progress, const PictureLimits &limits, const UnpackFn &unpack)
{
    return readThenDecode(kind, file, entry, progress, limits, unpack, [&](std::span<const std::uint8_t> bytes) {
        if (kind == PictureKind::Tga)
            return decodeTgaToBmp(bytes, progress, limits);
        const DecodedImage image = decodeUnpacked(kind, bytes, progress, limits);
        BmpPicture picture{image.width, image.height, {}};
        WriteBMP32ToStream(picture.file, image.pixels, image.width, image.height);
        return picture;
    });
}

std::size_t writePictureEntryAsBmp(PictureKind kind, BundleFile &file, const BundleEntry &entry,
                                   const BmpWriteFn &write, const ProgressFn &progress, const PictureLimits &limits,
                                   const UnpackFn &unpack)
{
    return readThenDecode(kind, file, entry, progress, limits, unpack, [&](std::span<const std::uint8_t> bytes) {
        if (kind == PictureKind::Tga)
            return writeTgaAsBmp(bytes, write, progress, limits);
        const DecodedImage image = decodeUnpacked(kind, bytes, progress, limits);
        BmpStream stream;
        WriteBMP32ToStream(stream, image.pixels, image.width, image.height);
        write(0, stream.data(), stream.size());
        return stream.size();
    });
}

} // namespace tv
