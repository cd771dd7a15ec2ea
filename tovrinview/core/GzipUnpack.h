// Unpacking of gzip-packed entries: the packed bytes go to a temporary file,
// which zlib's gzip reader then reads back in pieces. zlib passes bytes
// without the gzip signature through unchanged, so plain data comes back as
// it went in.
#pragma once

#include "Errors.h"
#include "Picture.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

// The gzip signature, the first two bytes of a packed entry.
bool hasGzipSignature(std::span<const std::uint8_t> bytes);

// Pieces asked of gzread at a time.
inline constexpr std::size_t kGzipPieceSize = 65535;

// Most bytes an entry may unpack to: the largest picture the decoders accept
// plus room for headers and colour maps, so that a few KB of packed data
// cannot fill the memory. Nothing a decoder could use is refused by it: a
// run-length TGA of one-pixel packets stores 5 bytes for each 4 of a 32-bit
// picture, hence the quarter on top.
inline constexpr std::size_t maxUnpackedBytes(const PictureLimits &limits)
{
    return limits.maxPixelBytes + limits.maxPixelBytes / 4 + (std::size_t(16) << 20);
}
inline constexpr std::size_t kMaxUnpackedBytes = maxUnpackedBytes({});

// gzopen could not open the temporary file; what() is the message to show.
class UnpackOpenError : public FileError {
public:
    using FileError::FileError;
};

// Reads the file at `path` through gzopen "rb" and gzread in pieces of
// kGzipPieceSize until gzread gives 0 bytes, then gzclose.
// - gzopen fails: UnpackOpenError(openFailedMessage).
// - gzread reports an error, or the packed data ends before its gzip end:
//   FormatError naming `entryName` (the bundle's raw bytes).
// - more than `limit` bytes: FormatError naming `entryName`; reading stops
//   there.
std::vector<std::uint8_t> gunzipFile(const std::string &path, std::string_view entryName,
                                     const std::string &openFailedMessage, std::size_t limit = kMaxUnpackedBytes);

// Writes `packed` to `tempPath` (created anew, an existing file replaced;
// failures throw FileError) and unpacks it with gunzipFile. The file stays.
std::vector<std::uint8_t> unpackThroughTempFile(std::span<const std::uint8_t> packed, const std::string &tempPath,
                                                std::string_view entryName, const std::string &openFailedMessage,
                                                std::size_t limit = kMaxUnpackedBytes);

} // namespace tv
