// The picture entries of a bundle as "Save as BMP..." sees them: which
// decoder an entry gets, and the whole road from the entry's bytes to its
// picture, gzip unpacking through the private temporary file included. The
// windows and the command line share this, so both decode alike.
#pragma once

#include "Picture.h"
#include "TempFiles.h"

#include <span>
#include <string_view>

namespace tv {

enum class PictureKind { Tile, Tga, Font, Bitmap };

// "Save as BMP..." order on the lower-case raw name: ".til", ".tga", ".laf",
// ".bmp", anything else the tile decoder.
PictureKind bmpSaveDecoderFor(std::string_view rawName);

// Decodes one entry's bytes (as stored in the bundle) with `kind`'s decoder.
// TGA entries that start with the gzip signature, and every tile entry, are
// unpacked through their temporary file in `temp` first. `entryName` (raw
// bytes) names the entry in error messages. Throws FormatError or FileError.
DecodedImage decodePictureEntry(PictureKind kind, std::span<const std::uint8_t> entryBytes, TempFiles &temp,
                                std::string_view entryName, const ProgressFn &progress = {});

} // namespace tv
