// What every picture decoder gives and the limits they all share, so one
// picture size rule holds for bitmaps, TGA images, tile screens and fonts.
#pragma once

#include "ByteReader.h"
#include "Errors.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

// A decoded picture: width * height pixels of 4 bytes (blue, green, red,
// fourth byte), top row first, no padding: the pixel array that
// WriteBMP32ToStream takes.
struct DecodedImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// Largest width or height accepted by any picture decoder.
inline constexpr std::int32_t kMaxBmpSide = 32768;
// Largest pixel array (width * height * 4 bytes) accepted by any picture decoder.
inline constexpr std::size_t kMaxBmpPixelBytes = std::size_t(256) << 20;

// Progress texts ("Loading TGA image...", "" at the end);
// the core never touches a window, the caller shows them.
using ProgressFn = std::function<void(std::string_view)>;

// The largest picture a decoder will make. The viewer and `tovrin` use the
// defaults; the fuzz targets pass small ones, so that a few header bytes
// cannot make every input allocate and fill hundreds of megabytes.
struct PictureLimits {
    std::int32_t maxSide = kMaxBmpSide;
    std::size_t maxPixelBytes = kMaxBmpPixelBytes;
};

// "at most 32768 pixels a side and 256 MiB of pixels", for the refusals.
inline std::string limitsText(const PictureLimits &limits)
{
    const std::size_t mib = limits.maxPixelBytes >> 20;
    return "at most " + std::to_string(limits.maxSide) + " pixels a side and " +
           (mib != 0 && (mib << 20) == limits.maxPixelBytes ? std::to_string(mib) + " MiB"
                                                            : std::to_string(limits.maxPixelBytes) + " bytes") +
           " of pixels";
}

// width * height * 4 when both sides are within the limits' side and the
// product within their pixel bytes; nothing otherwise. Check before allocating.
inline std::optional<std::size_t> pictureBytes(std::int64_t width, std::int64_t height,
                                               const PictureLimits &limits = {})
{
    if (width < 0 || height < 0 || width > limits.maxSide || height > limits.maxSide)
        return std::nullopt;
    const auto count = checkedMul(std::size_t(width), std::size_t(height));
    const auto bytes = count ? checkedMul(*count, 4) : std::nullopt;
    if (!bytes || *bytes > limits.maxPixelBytes)
        return std::nullopt;
    return bytes;
}

// Where a decoder puts a picture's rows when the caller keeps them, not the
// decoder: a file written as it is decoded, or a picture laid out the way a
// file wants it. Rows are width * 4 bytes as in DecodedImage.
class PictureRowSink {
public:
    // Where the decoder puts the rows: `rows` rows (at least one) of zeros
    // at `data`; the whole picture, or a band used again for the next rows.
    struct Room {
        std::uint8_t *data = nullptr;
        std::size_t rows = 0;
    };
    // Rows are counted from the bottom row when true, else from the top.
    virtual bool bottomRowFirst() const = 0;
    // Called once, after every check the decoder makes before the picture
    // is made, and before any row.
    virtual Room start(std::int32_t width, std::int32_t height) = 0;
    // `rows` rows from row `firstRow` (in the sink's order) lie decoded at
    // the start of the room; they may come in any order. A throw abandons
    // the decoding.
    virtual void take(std::size_t firstRow, std::size_t rows, const std::uint8_t *bytes) = 0;

protected:
    ~PictureRowSink() = default;
};

} // namespace tv
