// TGA images: the bytes of one TGA file (already unpacked) to a picture.
#pragma once

#include "Picture.h"

#include <cstdint>
#include <functional>
#include <span>

namespace tv {

inline constexpr std::size_t kTgaHeaderSize = 18;

// Reads the image types of the TGA format: 1, 2 and 3 (uncompressed
// colour-mapped, true-colour and grey) and 9, 10 and 11 (their run-length
// forms). Pixel depths: true-colour 15, 16 (5 bits a channel, the top bit
// an attribute), 24 and 32; grey 8 and 16 (grey, then an attribute byte);
// colour-mapped 8- and 16-bit indices into a map of 15-, 16-, 24- or 32-bit
// entries that starts at its first-entry index (an index outside the map is
// black). The fourth byte is what a 32-bit pixel or map entry stores, 255
// for every other depth.
//
// The image ID and any colour map are skipped to reach the pixels. The
// descriptor's bit 0x20 says the first stored row is the top one (else the
// bottom one), bit 0x10 that rows are stored right to left; unless the
// rows are stored top row first, left to right, "Flipping image..." goes to
// `progress` and they are put in that order. Bytes after the picture's data
// (a footer) are ignored.
//
// Type 0 (no image data), other types, and an uncompressed type at a depth
// it does not define give a black picture (all bytes 0) of the declared
// size, without looking past the header.
//
// Throws FormatError, before the picture is allocated, for a file shorter
// than its header, a picture beyond `limits`, an image ID or colour map that
// runs past the end of the file, a colour-mapped picture without a colour
// map or with entries of another size, image data that ends before the
// picture is complete, and run-length data at a depth its type does not
// define; and, while decoding, for a raw or run packet that reaches past the
// last pixel.
DecodedImage decodeTga(std::span<const std::uint8_t> tga, const ProgressFn &progress = {},
                       const PictureLimits &limits = {});

// decodeTga's picture a row at a time, for a caller that keeps less than
// the whole picture: take(y, row) gets each row (y counts from the top,
// the row's pixels left to right) once, in the order the file stores them
// (top down or bottom up). Refuses what decodeTga refuses, before the
// first row; a throw from `take` abandons the decoding.
using TgaRowFn = std::function<void(std::int32_t y, std::span<const std::uint8_t> row)>;
void decodeTgaRows(std::span<const std::uint8_t> tga, const TgaRowFn &take, const ProgressFn &progress = {},
                   const PictureLimits &limits = {});

// decodeTga's picture into `sink`'s room, a band of rows at a time, each
// band handed to it once decoded. Refuses what decodeTga refuses, before
// sink.start; a packet found damaged later throws after some bands went
// out, so what they went to must be one the caller can still throw away.
void decodeTgaInto(std::span<const std::uint8_t> tga, PictureRowSink &sink, const ProgressFn &progress = {},
                   const PictureLimits &limits = {});

// How decodeTgaInto reads a TGA file it does not hold in memory: exactly
// `n` bytes at `offset` of the file into `into`, or a throw.
using TgaReadFn = std::function<void(std::uint64_t offset, std::uint8_t *into, std::size_t n)>;

// How many bytes of the pixel data that decodeTgaInto reads at a time.
inline constexpr std::size_t kTgaReadPieceBytes = std::size_t(1) << 20;

// decodeTgaInto of a TGA file of `size` bytes that stays where it is (a
// bundle entry on disk): its header, image ID and colour map read first,
// then its pixel data in pieces of `pieceBytes` (at least one packet's
// worth) as the decoding goes. The same rows go to `sink`, and the same
// refusals come at the same points, as from the file in memory. A throw
// from `read` abandons the decoding.
void decodeTgaInto(std::uint64_t size, const TgaReadFn &read, PictureRowSink &sink, const ProgressFn &progress = {},
                   const PictureLimits &limits = {}, std::size_t pieceBytes = kTgaReadPieceBytes);

} // namespace tv
