// Unpacking of gzip-packed entries in memory. It reads the packed bytes as
// zlib's gzip file reader (gzread) reads a file, so that every caller gets
// the same bytes and the same refusals: bytes without the gzip signature
// pass through unchanged, members that follow one another are joined, and
// bytes after the last member that are no gzip member are ignored.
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

// The unpacked bytes are made a piece of at most this size at a time.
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

// The unpacked bytes of `packed`. Throws FormatError naming `entryName` (the
// bundle's raw bytes):
// - "... is damaged (why)." for data zlib refuses (a wrong check value
//   included);
// - "... ends early (unexpected end of file)." for data that stops inside a
//   member;
// - "... unpacks to more than N MiB ..." as soon as more than `limit` bytes
//   come out; nothing beyond limit + 1 bytes is ever unpacked.
// `origin`, when given, is where the packed bytes were read from: it comes
// first in the reason ("origin: why"), as zlib's file reader words it.
std::vector<std::uint8_t> gunzip(std::span<const std::uint8_t> packed, std::string_view entryName,
                                 std::size_t limit = kMaxUnpackedBytes, std::string_view origin = {});

// The refusal of packed data that could not be read from `origin`; `why` is
// the system's reason (strerror).
[[noreturn]] void throwUnreadablePackedData(std::string_view entryName, std::string_view origin, std::string_view why);

} // namespace tv
