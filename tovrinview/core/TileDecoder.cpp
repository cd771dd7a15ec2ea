#include "TileDecoder.h"

#include "ByteReader.h"
#include "Errors.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace tv {

namespace {

constexpr std::size_t kHeaderSize = 20;
constexpr std::size_t kDirectoryOffsetField = 4;
constexpr std::size_t kDirectorySize = 128;
constexpr std::size_t kCountInDirectory = 16;
constexpr std::size_t kTileRecordHead = 8;

constexpr std::size_t kTileSide = 256;
constexpr std::size_t kTileRowBytes = kTileSide * 4;
// The screen buffer holds 3 x 2 cells of 256 x 256 pixels; the picture is
// cut from its top-left 640 x 480.
constexpr std::size_t kBufferWidth = 3 * kTileSide;
constexpr std::size_t kBufferHeight = 2 * kTileSide;
constexpr std::size_t kBufferRowBytes = kBufferWidth * 4;

struct Cell {
    std::size_t x, y;
};
constexpr std::array<Cell, kPlacedTileCount> kCells = {{{0, 0}, {256, 0}, {512, 0}, {0, 256}, {256, 256}, {512, 256}}};

// The bottom-right block of the screen comes from the right half of tile 2:
// its 128 columns beyond the screen's right edge, upper 224 rows.
constexpr std::size_t kMovedRows = kTileScreenHeight - kTileSide;
constexpr std::size_t kMovedFromX = kTileScreenWidth;
constexpr std::size_t kMovedToX = 2 * kTileSide;
constexpr std::size_t kMovedBytes = (kBufferWidth - kMovedFromX) * 4;

[[noreturn]] void invalid(const std::string &why) { throw FormatError("Not a valid tile screen: " + why); }

void report(const ProgressFn &progress, std::string_view text)
{
    if (progress)
        progress(text);
}

} // namespace

DecodedImage AssembleTiles(std::span<const std::uint8_t> unpacked, const ProgressFn &progress,
                           const PictureLimits &limits)
{
    const std::size_t size = unpacked.size();
    const std::string sizeText = std::to_string(size) + " bytes of data";
    if (size < kHeaderSize)
        invalid("only " + sizeText + ", shorter than the 20-byte header");

    ByteReader in(unpacked, "Not a valid tile screen");
    in.seek(kDirectoryOffsetField);
    const std::int32_t t = in.i32le();
    if (t < 0 || std::size_t(t) > size || size - std::size_t(t) < kDirectorySize)
        invalid("the tile directory at offset " + std::to_string(t) + " does not lie inside the " + sizeText);
    in.seek(std::size_t(t) + kCountInDirectory);
    const std::int32_t count = in.i32le();
    if (count < 1 || count > kMaxTileCount)
        invalid("the tile count " + std::to_string(count) + " is not between 1 and " + std::to_string(kMaxTileCount));

    report(progress, "Loading tiles...");
    // The tiles stay where they are in the unpacked data; nothing is copied
    // until they are placed.
    std::array<std::span<const std::uint8_t>, kMaxTileCount> tiles;
    in.seek(std::size_t(t) + kDirectorySize);
    for (std::int32_t k = 0; k < count; ++k) {
        const std::string tile = "tile " + std::to_string(k);
        if (!in.canRead(kTileRecordHead))
            invalid(tile + " at offset " + std::to_string(in.pos()) + " lies past the end of the " + sizeText);
        const std::int32_t a = in.i32le();
        const std::int32_t b = in.i32le();
        const std::int64_t area = std::int64_t(a) * b; // only the product counts
        const std::string dims = std::to_string(a) + " x " + std::to_string(b);
        if (area < 0)
            invalid(tile + " has the negative size " + dims);
        if (std::size_t(k) < kPlacedTileCount && area < kTilePixels)
            invalid(tile + " of " + dims + " pixels is too small to fill a 256 x 256 cell");
        const auto bytes = checkedMul(std::size_t(area), 4);
        if (!bytes || !in.canRead(*bytes))
            invalid(tile + " of " + dims + " pixels runs past the end of the " + sizeText);
        tiles[std::size_t(k)] = in.bytes(*bytes);
    }

    const auto bufferBytes = pictureBytes(kBufferWidth, kBufferHeight, limits);
    const auto screenBytes = pictureBytes(kTileScreenWidth, kTileScreenHeight, limits);
    if (!bufferBytes || !screenBytes)
        invalid("the screen is too large (" + limitsText(limits) + ")");
    std::vector<std::uint8_t> buffer(*bufferBytes, 0);
    report(progress, "Copying tiles...");
    const std::size_t placed = std::min(std::size_t(count), kPlacedTileCount);
    for (std::size_t k = 0; k < placed; ++k) {
        const Cell cell = kCells[k];
        for (std::size_t r = 0; r < kTileSide; ++r)
            std::memcpy(&buffer[(cell.y + r) * kBufferRowBytes + cell.x * 4], &tiles[k][r * kTileRowBytes],
                        kTileRowBytes);
    }

    report(progress, "Still copying...");
    for (std::size_t i = 0; i < kMovedRows; ++i)
        std::memcpy(&buffer[(kTileSide + i) * kBufferRowBytes + kMovedToX * 4],
                    &buffer[i * kBufferRowBytes + kMovedFromX * 4], kMovedBytes);

    report(progress, "Creating screen...");
    DecodedImage screen{kTileScreenWidth, kTileScreenHeight, std::vector<std::uint8_t>(*screenBytes)};
    const std::size_t screenRowBytes = std::size_t(kTileScreenWidth) * 4;
    for (std::size_t y = 0; y < std::size_t(kTileScreenHeight); ++y) {
        const std::uint8_t *src = &buffer[y * kBufferRowBytes];
        std::uint8_t *dst = &screen.pixels[y * screenRowBytes];
        for (std::size_t i = 0; i < screenRowBytes; i += 4) {
            dst[i] = src[i + 2];
            dst[i + 1] = src[i + 1];
            dst[i + 2] = src[i];
            dst[i + 3] = src[i + 3];
        }
    }
    report(progress, "");
    return screen;
}

} // namespace tv
