// The picture entries of a bundle as "Save as BMP..." sees them: which
// decoder an entry gets, and the whole road from the entry's bytes to its
// picture, gzip unpacking through the private temporary file included. The
// windows and the command line share this, so both decode alike.
//
// Progress texts: the caller shows loadingText(kind) before it checks the
// entry's size and copies its bytes, and empties the panel when the command
// ends, however it ends. In between, these functions report the texts of
// the stages that follow the copy ("Uncompressing TGA image...", then the
// decoders' own: "Flipping image...", "Loading tiles...", ...).
#pragma once

#include "Bundle.h"
#include "GzipUnpack.h"
#include "Picture.h"
#include "TempFiles.h"

#include <span>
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
void checkEntrySize(PictureKind kind, const TFileHeader &entry);

// What UnpackOpenError says when gzopen cannot open the temporary file; the
// windows show it as information, not as an error.
inline constexpr const char *kTgaOpenFailedMessage = "The temporary compressed TGA file could not be opened!";
inline constexpr const char *kTileOpenFailedMessage = "The temporary tile file could not be opened!";

// Tile entries always go through their temporary file (packed or not); TGA
// entries only when they start with the gzip signature; fonts and bitmaps
// never.
bool needsUnpacking(PictureKind kind, std::span<const std::uint8_t> entryBytes);

// For an entry that needsUnpacking: reports "Uncompressing TGA image..." for
// a TGA entry, writes the entry to "tga_image.tmp" or "tile.tmp" in `temp`
// and unpacks it (see unpackThroughTempFile; at most maxUnpackedBytes(limits)).
// Throws UnpackOpenError with the kind's message when gzopen fails,
// FormatError for damaged packed data (naming `entryName`, raw bytes), and
// FileError when the temporary file cannot be written.
std::vector<std::uint8_t> unpackPictureEntry(PictureKind kind, std::span<const std::uint8_t> entryBytes,
                                             TempFiles &temp, std::string_view entryName,
                                             const ProgressFn &progress = {}, const PictureLimits &limits = {});

// Runs `kind`'s decoder on bytes that need no more unpacking; a picture
// beyond `limits` is refused.
DecodedImage decodeUnpacked(PictureKind kind, std::span<const std::uint8_t> bytes, const ProgressFn &progress = {},
                            const PictureLimits &limits = {});

// Decodes one entry's bytes (as stored in the bundle) with `kind`'s decoder:
// unpackPictureEntry where needed, then decodeUnpacked. Throws what those
// throw (FormatError, FileError, UnpackOpenError).
DecodedImage decodePictureEntry(PictureKind kind, std::span<const std::uint8_t> entryBytes, TempFiles &temp,
                                std::string_view entryName, const ProgressFn &progress = {},
                                const PictureLimits &limits = {});

// The one road from a picture entry in the bundle to its picture, for the
// windows and the command line alike: reports loadingText(kind) (when there
// is one), checkEntrySize, readEntryBytes, then as decodePictureEntry, the
// stored bytes let go before a packed entry is decoded. Throws what those
// throw; the caller words nothing but its own texts.
DecodedImage readPictureEntry(PictureKind kind, BundleFile &file, const BundleEntry &entry, TempFiles &temp,
                              const ProgressFn &progress = {}, const PictureLimits &limits = {});

} // namespace tv
