// The picture entries of a bundle as "Save as BMP..." sees them: which
// decoder an entry gets, and the whole road from the entry's bytes to its
// picture, gzip unpacking included. The windows and the command line share
// this, so both decode alike; the window unpacks through its temporary file
// by an unpacking step of its own (UnpackFn), the command line in memory.
//
// Progress texts: the caller shows loadingText(kind) before it checks the
// entry's size and copies its bytes, and empties it again when the command
// ends, however it ends. In between, these functions report the texts of
// the stages that follow the copy ("Uncompressing TGA image...", then the
// decoders' own: "Flipping image...", "Loading tiles...", ...).
#pragma once

#include "BMPTools.h"
#include "Bundle.h"
#include "GzipUnpack.h"
#include "Picture.h"
#include "TgaDecoder.h"

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

enum class PictureKind { Tile, Tga, Font, Bitmap };

// "Save as BMP..." order on the lower-case raw name: ".til", ".tga", ".laf",
// ".bmp", anything else the tile decoder.
PictureKind bmpSaveDecoderFor(std::string_view rawName);

// The text shown while an entry of `kind` is checked and copied: "Loading
// TGA image...", "Loading LAF font...", "Loading bitmap..."; empty for tile
// screens, which show nothing until their tiles are read.
std::string_view loadingText(PictureKind kind);

// The refusal of an entry whose size is below 1. TGA entries have a wording
// of their own ("lesser than or equal"); every other kind the bundle's
// kEntrySizeMessage, whose note on its slips holds here too.
inline constexpr const char *kTgaEntrySizeMessage = "Hmm..the filesize is lesser than or equal to 0. That's is odd.";
const char *entrySizeMessageFor(PictureKind kind);

// An entry refused for its size before any of it is read; what() is
// entrySizeMessageFor(kind).
class EntrySizeError : public FormatError {
public:
    using FormatError::FormatError;
};

// Throws EntrySizeError when the entry's size is below 1.
void checkEntrySize(PictureKind kind, const EntryRecord &entry);

// Tile entries are always unpacked (packed or not: bytes without the gzip
// signature pass through); TGA entries only when they start with the gzip
// signature; fonts and bitmaps never.
bool needsUnpacking(PictureKind kind, std::span<const std::uint8_t> entryBytes);

// How the packed bytes of an entry become the bytes its decoder reads, at
// most `limit` of them; gunzip when none is given.
using UnpackFn = std::function<std::vector<std::uint8_t>(PictureKind kind, std::span<const std::uint8_t> packed,
                                                         std::string_view entryName, std::size_t limit)>;

// For an entry that needsUnpacking: reports "Uncompressing TGA image..." for
// a TGA entry, then unpacks it with `unpack` (gunzip when empty), at most
// maxUnpackedBytes(limits). Throws FormatError for damaged packed data
// (naming `entryName`, raw bytes), and what `unpack` throws.
std::vector<std::uint8_t> unpackPictureEntry(PictureKind kind, std::span<const std::uint8_t> entryBytes,
                                             std::string_view entryName, const ProgressFn &progress = {},
                                             const PictureLimits &limits = {}, const UnpackFn &unpack = {});

// Runs `kind`'s decoder on bytes that need no more unpacking; a picture
// beyond `limits` is refused.
DecodedImage decodeUnpacked(PictureKind kind, std::span<const std::uint8_t> bytes, const ProgressFn &progress = {},
                            const PictureLimits &limits = {});

// Decodes one entry's bytes (as stored in the bundle) with `kind`'s decoder:
// unpackPictureEntry where needed, then decodeUnpacked. Throws what those
// throw.
DecodedImage decodePictureEntry(PictureKind kind, std::span<const std::uint8_t> entryBytes, std::string_view entryName,
                                const ProgressFn &progress = {}, const PictureLimits &limits = {},
                                const UnpackFn &unpack = {});

// A TGA file's picture as the 32-bit BMP file WriteBMP32ToStream makes of
// decodeTga's: the decoder's rows straight into the file's (BmpFileRows).
// Throws what decodeTga throws, and the BMP writer's refusal of a size no
// BMP file holds.
BmpPicture decodeTgaToBmp(std::span<const std::uint8_t> tga, const ProgressFn &progress = {},
                          const PictureLimits &limits = {});

// decodeTgaToBmp's file handed to `write` as it is decoded, without the
// picture in memory (BmpBandWriter). Returns the file's size. Nothing goes
// to `write` before the checks decodeTga makes before it allocates have
// passed; a packet found damaged later throws after some bands went out,
// so the file they go to must be one the caller can still throw away.
std::size_t writeTgaAsBmp(std::span<const std::uint8_t> tga, const BmpWriteFn &write, const ProgressFn &progress = {},
                          const PictureLimits &limits = {});

// writeTgaAsBmp of a TGA file of `size` bytes that stays where it is, read
// through `read` in pieces of `pieceBytes` (see decodeTgaInto).
std::size_t writeTgaAsBmp(std::uint64_t size, const TgaReadFn &read, const BmpWriteFn &write,
                          const ProgressFn &progress = {}, const PictureLimits &limits = {},
                          std::size_t pieceBytes = kTgaReadPieceBytes);

// The one road from a picture entry in the bundle to its picture, for the
// windows and the command line alike: reports loadingText(kind) (when there
// is one), checkEntrySize, readEntryBytes, then as decodePictureEntry, the
// stored bytes let go before a packed entry is decoded. Throws what those
// throw; the caller words nothing but its own texts.
DecodedImage readPictureEntry(PictureKind kind, BundleFile &file, const BundleEntry &entry,
                              const ProgressFn &progress = {}, const PictureLimits &limits = {},
                              const UnpackFn &unpack = {});

// readPictureEntry's picture as the 32-bit BMP file WriteBMP32ToStream
// makes of it, with the same texts and refusals; a TGA entry is decoded
// straight into the file's rows, without a pixel array in between.
BmpPicture readPictureEntryAsBmp(PictureKind kind, BundleFile &file, const BundleEntry &entry,
                                 const ProgressFn &progress = {}, const PictureLimits &limits = {},
                                 const UnpackFn &unpack = {});

// The picture a BMP file was made of, and the file's size.
struct BmpWritten {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::size_t size = 0;
};

// readPictureEntryAsBmp's file handed to `write` as it is made, with the
// same texts and refusals: a TGA entry a band of rows at a time (see
// BmpBandWriter), any other kind whole. A TGA entry stored unpacked is read
// from the bundle as it is decoded, never whole in memory. Nothing goes to
// `write` for an entry refused before its picture is made.
BmpWritten writePictureEntryAsBmp(PictureKind kind, BundleFile &file, const BundleEntry &entry, const BmpWriteFn &write,
                                  const ProgressFn &progress = {}, const PictureLimits &limits = {},
                                  const UnpackFn &unpack = {});

// A failure of the file being saved, not of the bundle or the picture;
// what() names the file (worded as SavedFile words it).
class SaveError : public FileError {
public:
    using FileError::FileError;
};

// writePictureEntryAsBmp into the file at `path`, written whole or not at
// all (SavedFile): the file is made once the picture has passed the checks
// before its decoding (`beforeCreate` runs just before, say to make its
// folder), and takes its place once complete; a refusal or failure
// part-way leaves what was at `path`. Throws what writePictureEntryAsBmp
// throws, and SaveError for the file's own failures.
BmpWritten savePictureEntryAsBmp(PictureKind kind, BundleFile &file, const BundleEntry &entry, const std::string &path,
                                 const ProgressFn &progress = {}, const PictureLimits &limits = {},
                                 const UnpackFn &unpack = {}, const std::function<void()> &beforeCreate = {});

} // namespace tv
