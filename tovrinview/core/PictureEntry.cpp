#include "PictureEntry.h"

#include "BMPTools.h"
#include "BitmapDecoder.h"
#include "EntryTypes.h"
#include "FontDecoder.h"
#include "TgaDecoder.h"
#include "TileDecoder.h"

#include <algorithm>
#include <optional>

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

void checkEntrySize(PictureKind kind, const EntryRecord &entry)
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

// readPictureEntry's first steps: the loading text and the size check.
void startReading(PictureKind kind, const BundleEntry &entry, const ProgressFn &progress)
{
    const std::string_view loading = loadingText(kind);
    if (progress && !loading.empty())
        progress(loading);
    checkEntrySize(kind, entry.record);
}

// The steps of readPictureEntry after startReading up to the decoder;
// `decode` gets the bytes that need no more unpacking.
template <class Decode>
auto copyThenDecode(PictureKind kind, BundleFile &file, const BundleEntry &entry, const ProgressFn &progress,
                    const PictureLimits &limits, const UnpackFn &unpack, Decode decode)
{
    std::vector<std::uint8_t> stored = readEntryBytes(file, entry.record);
    if (!needsUnpacking(kind, stored))
        return decode(std::span<const std::uint8_t>(stored));
    const std::vector<std::uint8_t> unpacked = unpackPictureEntry(kind, stored, entry.name, progress, limits, unpack);
    std::vector<std::uint8_t>().swap(stored);
    return decode(std::span<const std::uint8_t>(unpacked));
}

// The steps of readPictureEntry up to the decoder.
template <class Decode>
auto readThenDecode(PictureKind kind, BundleFile &file, const BundleEntry &entry, const ProgressFn &progress,
                    const PictureLimits &limits, const UnpackFn &unpack, Decode decode)
{
    startReading(kind, entry, progress);
    return copyThenDecode(kind, file, entry, progress, limits, unpack, decode);
}

} // namespace

BmpPicture decodeTgaToBmp(std::span<const std::uint8_t> tga, const ProgressFn &progress, const PictureLimits &limits)
{
    BmpFileRows rows;
    decodeTgaInto(tga, rows, progress, limits);
    return std::move(rows).picture();
}

std::size_t writeTgaAsBmp(std::span<const std::uint8_t> tga, const BmpWriteFn &write, const ProgressFn &progress,
                          const PictureLimits &limits)
{
    BmpBandWriter bands(write);
    decodeTgaInto(tga, bands, progress, limits);
    return bands.fileSize();
}

std::size_t writeTgaAsBmp(std::uint64_t size, const TgaReadFn &read, const BmpWriteFn &write,
                          const ProgressFn &progress, const PictureLimits &limits, std::size_t pieceBytes)
{
    BmpBandWriter bands(write);
    decodeTgaInto(size, read, bands, progress, limits, pieceBytes);
    return bands.fileSize();
}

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

namespace {

// A TGA entry stored unpacked and lying whole in the bundle, decoded
// straight from the file into `bands`; false when it is packed or reaches
// past the end of the bundle, which the road through memory words as it does.
bool writeStoredTgaAsBmp(const BundleFile &file, const EntryRecord &entry, BmpBandWriter &bands,
                         const ProgressFn &progress, const PictureLimits &limits)
{
    if (entry.Size <= 0 || entry.Offset < 0 || std::int64_t(entry.Offset) + entry.Size > file.size())
        return false;
    std::uint8_t signature[2]{};
    const std::size_t got = file.readAt(entry.Offset, signature, std::min<std::size_t>(2, std::size_t(entry.Size)));
    if (needsUnpacking(PictureKind::Tga, std::span<const std::uint8_t>(signature, got)))
        return false;
    const std::int64_t start = entry.Offset;
    decodeTgaInto(
        std::uint64_t(entry.Size),
        [&file, start](std::uint64_t offset, std::uint8_t *into, std::size_t n) {
            file.readAllAt(start + std::int64_t(offset), into, n);
        },
        bands, progress, limits);
    return true;
}

} // namespace

BmpWritten writePictureEntryAsBmp(PictureKind kind, BundleFile &file, const BundleEntry &entry, const BmpWriteFn &write,
                                  const ProgressFn &progress, const PictureLimits &limits, const UnpackFn &unpack)
{
    if (kind == PictureKind::Tga) {
        BmpBandWriter bands(write);
        startReading(kind, entry, progress);
        if (!writeStoredTgaAsBmp(file, entry.record, bands, progress, limits))
            copyThenDecode(kind, file, entry, progress, limits, unpack,
                           [&](std::span<const std::uint8_t> b) { decodeTgaInto(b, bands, progress, limits); });
        return BmpWritten{bands.width(), bands.height(), bands.fileSize()};
    }
    return readThenDecode(kind, file, entry, progress, limits, unpack, [&](std::span<const std::uint8_t> bytes) {
        const DecodedImage image = decodeUnpacked(kind, bytes, progress, limits);
        BmpStream stream;
        WriteBMP32ToStream(stream, image.pixels, image.width, image.height);
        write(0, stream.data(), stream.size());
        return BmpWritten{image.width, image.height, stream.size()};
    });
}

BmpWritten savePictureEntryAsBmp(PictureKind kind, BundleFile &file, const BundleEntry &entry, const std::string &path,
                                 const ProgressFn &progress, const PictureLimits &limits, const UnpackFn &unpack,
                                 const std::function<void()> &beforeCreate)
{
    std::optional<SavedFile> out;
    const auto saving = [&](auto step) {
        try {
            step();
        } catch (const FileError &e) {
            throw SaveError(e.what());
        }
    };
    const BmpWritten made = writePictureEntryAsBmp(
        kind, file, entry,
        [&](std::uint64_t offset, const std::uint8_t *data, std::size_t n) {
            if (!out) {
                if (beforeCreate)
                    beforeCreate();
                saving([&] { out.emplace(path); });
            }
            saving([&] { out->writeAt(offset, data, n); });
        },
        progress, limits, unpack);
    saving([&] {
        if (!out)
            out.emplace(path);
        out->commit();
    });
    return made;
}

} // namespace tv
