// The BMP writer: a plain array of 32-bit pixels to a complete Windows BMP
// file in memory, or a decoder's rows as they come (the row sinks), plus the
// file names that the save commands propose.
#pragma once

#include "LargeBuffer.h"
#include "Picture.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

// A BMP image stream: the bytes of one complete BMP file in memory. The
// caller creates it empty; "positioned at its start" holds trivially since
// the vector has no cursor and the file begins at index 0.
using BmpStream = std::vector<std::uint8_t>;

// Size of the file and information headers written in front of the rows.
inline constexpr std::size_t kBmpHeaderSize = 54;

// Appends a 32-bit BMP file to `stream` (which every caller passes empty):
// the 54-byte header, then the rows of `pixels` bottom row first, each
// width * 4 bytes unchanged, no padding.
//
// `pixels` holds width * height pixels of 4 bytes (blue, green, red, fourth
// byte), top row first; extra bytes at its end are ignored.
//
// Height 0 gives the header alone; width 0 gives empty rows. Throws
// FormatError, leaving `stream` untouched, when width or height is negative
// (no valid file has such a header), when width * height * 4 overflows or
// the file would not fit the 32-bit size field, or when `pixels` is shorter
// than width * height * 4 bytes.
void WriteBMP32ToStream(BmpStream &stream, std::span<const std::uint8_t> pixels, std::int32_t width,
                        std::int32_t height);

// The size of the 32-bit BMP file WriteBMP32ToStream makes of a picture of
// width x height pixels; throws its FormatError for sizes no such file holds.
std::size_t bmp32FileSize(std::int32_t width, std::int32_t height);

// Writes the 54-byte header of that file at `header`; throws as bmp32FileSize.
void putBmp32Header(std::uint8_t *header, std::int32_t width, std::int32_t height);

// Where a BMP file made piece by piece goes: `n` bytes at `offset` of the
// file. The pieces may come in any order; together they cover the file.
using BmpWriteFn = std::function<void(std::uint64_t offset, const std::uint8_t *data, std::size_t n)>;

// A picture made straight into its 32-bit BMP file, rows and all.
struct BmpPicture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    BmpStream file;
};

// About how many bytes of rows BmpBandWriter hands on at a time: small
// enough to stay in the processor's cache between decoding and writing.
inline constexpr std::size_t kBmpBandBytes = std::size_t(256) << 10;

// A decoder's rows made straight into the 32-bit BMP file that
// WriteBMP32ToStream makes of its picture (bottom row first): one buffer,
// and no pass to turn the rows over. start throws the BMP writer's refusal
// of a size no BMP file holds.
class BmpFileRows final : public PictureRowSink {
public:
    bool bottomRowFirst() const override { return true; }
    Room start(std::int32_t width, std::int32_t height) override;
    void take(std::size_t, std::size_t, const std::uint8_t *) override {}

    // The picture, once the decoder is done.
    BmpPicture picture() && { return std::move(m_picture); }

private:
    BmpPicture m_picture;
};

// A decoder's rows as that BMP file handed to `write` as they are decoded,
// without the picture in memory: the header first (from start), then bands
// of whole rows of about kBmpBandBytes, in the order the decoder makes them
// (so their offsets may run backwards).
class BmpBandWriter final : public PictureRowSink {
public:
    explicit BmpBandWriter(BmpWriteFn write);
    ~BmpBandWriter();
    BmpBandWriter(const BmpBandWriter &) = delete;
    BmpBandWriter &operator=(const BmpBandWriter &) = delete;

    bool bottomRowFirst() const override { return true; }
    Room start(std::int32_t width, std::int32_t height) override;
    void take(std::size_t firstRow, std::size_t rows, const std::uint8_t *bytes) override;

    // The file's size, known once started.
    std::size_t fileSize() const { return m_fileSize; }
    std::int32_t width() const { return m_width; }
    std::int32_t height() const { return m_height; }

private:
    BmpWriteFn m_write;
    std::unique_ptr<ScratchRoom> m_band;
    std::size_t m_rowBytes = 0;
    std::size_t m_fileSize = 0;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
};

// Suggested name of a BMP save: the raw entry name after its last
// backslash (or "/"), cut before its first full stop, plus ".bmp"
// (textures\sky.til -> sky.bmp, readme -> .bmp). Raw bytes in and out.
std::string suggestedBmpName(std::string_view entryName);

// Proposed name of "Save file...": the raw entry name after its last
// backslash or "/" (data\x.tab -> x.tab).
std::string proposedSaveName(std::string_view entryName);

} // namespace tv
