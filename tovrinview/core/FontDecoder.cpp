/*
 * Draws the glyph bitmaps of a LAF font into one four-byte-per-pixel sheet. The size of the entry,
 * the cell size and the sheet size are checked first, then the glyph table is read into an array
 * of views, and only then is the sheet allocated and filled. A damaged font therefore throws
 * before any pixel is drawn.
 */
#include "FontDecoder.h"

#include "ByteReader.h"
#include "Errors.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace tv {

namespace {

constexpr std::size_t kCellWidthField = 8;
constexpr std::int64_t kSheetCells = 16;
// Each row of cells is this much taller than its glyph area.
constexpr std::int64_t kRowGap = 2;

[[noreturn]] void invalid(const std::string &why) { throw FormatError("Not a valid LAF font: " + why); }

// The bitmap is a view into the caller's bytes, not a copy, so it must not outlive the decoding
// call.
struct Glyph {
    std::span<const std::uint8_t> bitmap; // width * height bytes, top row first
    std::int64_t width = 0, height = 0; // both positive, or the glyph draws nothing
};

} // namespace

DecodedImage decodeLafFont(std::span<const std::uint8_t> laf, const PictureLimits &limits)
{
    const std::size_t size = laf.size();
    // The table ends where glyph data begins (544 + 256 * 16 = 4640), so this one test covers
    // every read of the head and records below.
    if (size < kLafGlyphDataOffset)
        invalid("the entry holds " + std::to_string(size) + " bytes, fewer than the " +
                std::to_string(kLafGlyphDataOffset) + " bytes of its head and glyph table");

    ByteReader in(laf, "Not a valid LAF font");
    in.seek(kCellWidthField);
    const std::int64_t cellWidth = in.i32le();
    const std::int64_t cellHeight = in.i32le();
    if (cellWidth < 1)
        invalid("the cell width " + std::to_string(cellWidth) + " is not positive");
    if (cellHeight + kRowGap < 1)
        invalid("the cell height " + std::to_string(cellHeight) + " leaves the glyph sheet without pixel rows");
    // Worked out in 64 bits, because 16 times a large 32-bit cell width would overflow 32 bits
    // before the limits are checked.
    const std::int64_t sheetWidth = kSheetCells * cellWidth;
    const std::int64_t sheetHeight = kSheetCells * (cellHeight + kRowGap);
    const auto sheetBytes = pictureBytes(sheetWidth, sheetHeight, limits);
    if (!sheetBytes)
        invalid("a glyph sheet of " + std::to_string(sheetWidth) + " x " + std::to_string(sheetHeight) +
                " pixels is too large (" + limitsText(limits) + ")");

    // Every bitmap is found and checked before anything is drawn.
    const std::size_t dataSize = size - kLafGlyphDataOffset;
    std::array<Glyph, kLafGlyphCount> glyphs;
    in.seek(kLafGlyphRecordsOffset);
    for (std::size_t k = 0; k < kLafGlyphCount; ++k) {
        const std::int64_t offset = in.i32le();
        in.skip(4);
        const std::int64_t width = in.i32le();
        const std::int64_t height = in.i32le();
        // The slot keeps its zero height, so the glyph draws no rows but still takes up its cell
        // in the sheet.
        if (width <= 0 || height <= 0)
            continue;
        const std::int64_t area = width * height; // at most 2^62
        // The order matters: the sign is tested before the cast to unsigned, and the offset is
        // known to be within the data before it is subtracted. With 1000 data bytes, a 4 x 3
        // bitmap at offset 990 needs 12 bytes where 10 remain and is refused.
        if (offset < 0 || std::uint64_t(offset) > dataSize || std::uint64_t(area) > dataSize - std::size_t(offset))
            invalid("the bitmap of glyph " + std::to_string(k) + " (" + std::to_string(width) + " x " +
                    std::to_string(height) + " bytes at data offset " + std::to_string(offset) +
                    ") does not lie inside the " + std::to_string(dataSize) + " bytes of glyph data");
        glyphs[k] = {laf.subspan(kLafGlyphDataOffset + std::size_t(offset), std::size_t(area)), width, height};
    }

    DecodedImage sheet{std::int32_t(sheetWidth), std::int32_t(sheetHeight), std::vector<std::uint8_t>(*sheetBytes, 0)};
    std::uint8_t *pixels = sheet.pixels.data();
    const std::int64_t sheetPixels = sheetWidth * sheetHeight;
    std::int64_t x = 0, y = 0; // the cell corner
    for (const Glyph &g : glyphs) {
        for (std::int64_t i = 0; i < g.height; ++i) {
            // Pixel numbers run on through the whole sheet; once a row starts
            // at or past its end, so does every later row.
            const std::int64_t rowStart = x + (y + i) * sheetWidth;
            if (rowStart >= sheetPixels)
                break;
            const std::int64_t inside = std::min(g.width, sheetPixels - rowStart);
            const std::uint8_t *row = g.bitmap.data() + i * g.width;
            std::uint8_t *out = pixels + rowStart * 4;
            for (std::int64_t j = 0; j < inside; ++j) {
                const std::uint8_t v = row[j];
                // Skipping zeros also keeps what an earlier, wider glyph has already drawn into
                // this cell.
                if (v == 0)
                    continue;
                out[j * 4] = v;
                out[j * 4 + 1] = v;
                out[j * 4 + 2] = v;
                out[j * 4 + 3] = 255;
            }
        }
        x += cellWidth;
        // The sheet is exactly 16 cells wide, so x meets its width after every 16th glyph.
        if (x >= sheetWidth) {
            x = 0;
            y += cellHeight + kRowGap;
        }
    }
    return sheet;
}

} // namespace tv
