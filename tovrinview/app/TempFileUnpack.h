// The window's own road for packed pictures: like the program it
// re-creates, it writes a packed entry to its temporary file
// ("tga_image.tmp" or "tile.tmp" in the run's private directory, kept until
// the window closes) and unpacks it from there. The unpacking itself is the
// core's in-memory gunzip; the command line needs no file at all.
#pragma once

#include "Errors.h"
#include "GzipUnpack.h"
#include "PictureEntry.h"
#include "TempFiles.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

// The temporary file could not be opened again to be unpacked; what() is
// the message to show, as information, not as an error.
class UnpackOpenError : public FileError {
public:
    using FileError::FileError;
};

inline constexpr const char *kTgaOpenFailedMessage = "The temporary compressed TGA file could not be opened!";
inline constexpr const char *kTileOpenFailedMessage = "The temporary tile file could not be opened!";

// Reads the file at `path` and unpacks it with gunzip (at most `limit`
// bytes), zlib's reasons naming the file first as zlib's own file reader
// words them.
// - the file cannot be opened: UnpackOpenError(openFailedMessage);
// - it cannot be read: FormatError naming `entryName`, "is damaged (path: why)";
// - otherwise what gunzip throws.
std::vector<std::uint8_t> gunzipFile(const std::string &path, std::string_view entryName,
                                     const std::string &openFailedMessage, std::size_t limit = kMaxUnpackedBytes);

// Writes `packed` to `tempPath` (created anew, an existing file replaced;
// failures throw FileError) and unpacks it with gunzipFile. The file stays.
std::vector<std::uint8_t> unpackThroughTempFile(std::span<const std::uint8_t> packed, const std::string &tempPath,
                                                std::string_view entryName, const std::string &openFailedMessage,
                                                std::size_t limit = kMaxUnpackedBytes);

// The unpacking step of readPictureEntry for the window: a TGA entry goes
// through `temp`'s "tga_image.tmp", every other kind (tile screens) through
// its "tile.tmp", each with its own open-failure message. `temp` must
// outlive the step.
UnpackFn unpackThroughTempFiles(TempFiles &temp);

} // namespace tv
