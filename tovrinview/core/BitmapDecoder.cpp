#include "BitmapDecoder.h"

#include "ByteReader.h"
#include "Errors.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <string>

namespace tv {

namespace {

enum : std::uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3,
    kJpeg = 4,
    kPng = 5,
    kAlphaBitFields = 6,
};

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
// From this size on an information header holds its alpha mask too.
constexpr std::uint32_t kAlphaMaskHeaderSize = 56;
// The masks always start right after the 40-byte part of the information
// header: behind a 40-byte header, inside a longer one.
constexpr std::size_t kMasksOffset = kFileHeaderSize + kInfoHeaderSize;

[[noreturn]] void invalid(const std::string &why) { throw FormatError("Not a valid bitmap: " + why); }

struct Bgra {
    std::uint8_t b = 0, g = 0, r = 0, a = 255;
};

// One colour channel of a bit-field pixel.
class Channel {
public:
    Channel() = default;
    Channel(std::uint32_t mask, const char *name)
        : m_mask(mask), m_shift(mask ? unsigned(std::countr_zero(mask)) : 0), m_bits(unsigned(std::popcount(mask)))
    {
        const std::uint32_t m = mask >> m_shift;
        if ((m & (m + 1)) != 0) // not a single run of ones
            invalid(std::string("the ") + name + " bit-field mask is not contiguous");
    }
    bool present() const { return m_mask != 0; }

    // The channel widened to 8 bits so that all ones gives 255.
    std::uint8_t operator()(std::uint32_t pixel) const
    {
        const std::uint32_t v = (pixel & m_mask) >> m_shift;
        if (m_bits >= 8)
            return std::uint8_t(v >> (m_bits - 8));
        const std::uint32_t max = (1u << m_bits) - 1;
        return std::uint8_t((v * 255u + max / 2) / max);
    }

private:
    std::uint32_t m_mask = 0;
    unsigned m_shift = 0;
    unsigned m_bits = 0;
};

struct Masks {
    Channel red, green, blue, alpha; // alpha absent: opaque

    Bgra operator()(std::uint32_t pixel) const
    {
        return {blue(pixel), green(pixel), red(pixel), alpha.present() ? alpha(pixel) : std::uint8_t(255)};
    }
};

Masks masksFrom(std::uint32_t red, std::uint32_t green, std::uint32_t blue, std::uint32_t alpha, unsigned bits)
{
    const std::uint32_t pixelMask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    const auto colour = [&](std::uint32_t mask, const char *name) {
        if (mask == 0)
            invalid(std::string("the ") + name + " bit-field mask is empty");
        if (mask & ~pixelMask)
            invalid(std::string("the ") + name + " bit-field mask is wider than a " + std::to_string(bits) +
                    "-bit pixel");
        return Channel(mask, name);
    };
    // An alpha mask outside the pixel holds nothing: the picture is opaque.
    return {colour(red, "red"), colour(green, "green"), colour(blue, "blue"), Channel(alpha & pixelMask, "alpha")};
}

std::string sizeText(std::int64_t w, std::int64_t h) { return std::to_string(w) + " x " + std::to_string(h); }

class Picture {
public:
    Picture(std::size_t width, std::size_t height, std::size_t bytes) : m_width(width), m_height(height)
    {
        m_pixels.resize(bytes);
        for (std::size_t i = 0; i < bytes; i += 4)
            m_pixels[i + 3] = 255; // unpainted pixels are opaque black
    }
    // (x, y) with y counted from the top; callers keep both inside.
    void set(std::size_t x, std::size_t y, Bgra c)
    {
        std::uint8_t *p = &m_pixels[(y * m_width + x) * 4];
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
        p[3] = c.a;
    }
    std::size_t width() const { return m_width; }
    std::size_t height() const { return m_height; }
    std::vector<std::uint8_t> take() { return std::move(m_pixels); }

private:
    std::size_t m_width, m_height;
    std::vector<std::uint8_t> m_pixels;
};

std::uint32_t le16(std::span<const std::uint8_t> row, std::size_t at)
{
    return std::uint32_t(row[at]) | std::uint32_t(row[at + 1]) << 8;
}
std::uint32_t le32(std::span<const std::uint8_t> row, std::size_t at)
{
    return le16(row, at) | le16(row, at + 2) << 16;
}

// One stored row of an uncompressed picture; `row` holds the whole stride.
void decodeRow(Picture &pic, std::size_t y, std::span<const std::uint8_t> row, unsigned bits,
               const std::array<Bgra, 256> &palette, const Masks &masks)
{
    const std::size_t w = pic.width();
    switch (bits) {
    case 1:
    case 4:
    case 8: {
        const unsigned perByte = 8 / bits;
        const unsigned valueMask = (1u << bits) - 1;
        for (std::size_t x = 0; x < w; ++x) {
            const unsigned shift = 8 - bits - unsigned(x % perByte) * bits;
            pic.set(x, y, palette[(row[x / perByte] >> shift) & valueMask]);
        }
        break;
    }
    case 16:
        for (std::size_t x = 0; x < w; ++x)
            pic.set(x, y, masks(le16(row, x * 2)));
        break;
    case 24:
        for (std::size_t x = 0; x < w; ++x)
            pic.set(x, y, {row[x * 3], row[x * 3 + 1], row[x * 3 + 2], 255});
        break;
    case 32:
        for (std::size_t x = 0; x < w; ++x)
            pic.set(x, y, masks(le32(row, x * 4)));
        break;
    }
}

// Run-length data, bottom row first. Runs and deltas that leave the picture
// are clipped; data that ends early, with or without its end-of-bitmap mark,
// leaves the rest unpainted.
void decodeRle(Picture &pic, std::span<const std::uint8_t> data, bool fourBits, const std::array<Bgra, 256> &palette)
{
    ByteReader in(data, "Not a valid bitmap");
    const std::size_t w = pic.width(), h = pic.height();
    std::size_t x = 0, y = 0; // y counted from the bottom
    const auto paint = [&](std::uint8_t index) {
        if (x < w) {
            pic.set(x, h - 1 - y, palette[index]);
            ++x;
        }
    };
    while (y < h && in.canRead(2)) {
        const std::uint8_t count = in.u8();
        const std::uint8_t value = in.u8();
        if (count > 0) {
            for (unsigned i = 0; i < count && x < w; ++i)
                paint(fourBits ? std::uint8_t(i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
            continue;
        }
        switch (value) {
        case 0: // end of line
            x = 0;
            ++y;
            break;
        case 1: // end of bitmap
            return;
        case 2: { // delta
            if (!in.canRead(2))
                return;
            const std::uint8_t dx = in.u8();
            const std::uint8_t dy = in.u8();
            x = std::min(x + dx, w);
            y += dy;
            break;
        }
        default: { // absolute run of `value` pixels, padded to a 16-bit boundary
            const std::size_t stored = fourBits ? (value + 1u) / 2 : value;
            const auto run = in.bytes(std::min(stored, in.remaining()));
            for (unsigned i = 0; i < value; ++i) {
                const std::size_t at = fourBits ? i / 2 : i;
                if (at >= run.size())
                    break;
                paint(fourBits ? std::uint8_t(i % 2 == 0 ? run[at] >> 4 : run[at] & 0x0F) : run[at]);
            }
            if (run.size() < stored)
                return;
            if (stored % 2 == 1 && in.canRead(1))
                in.skip(1);
            break;
        }
        }
    }
}

// ---- the stages of decodeBmp -------------------------------------------------

// The file header and the information (or core) header, checked: what the
// later stages need to know.
struct BmpHeader {
    std::uint32_t offBits = 0;
    std::uint32_t headerSize = 0;
    std::size_t headerEnd = 0; // the offset right after the header
    bool core = false; // a 12-byte core header
    std::int64_t width = 0;
    std::int64_t height = 0; // made positive; topDown keeps the order
    bool topDown = false;
    std::uint16_t bits = 0;
    std::uint32_t compression = kRgb;
    std::uint32_t colorsUsed = 0;
    bool rle = false;
    std::size_t pixelBytes = 0; // width * height * 4, within the limits
};

BmpHeader readHeader(std::span<const std::uint8_t> bytes, ByteReader &in, const PictureLimits &limits)
{
    if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M')
        invalid("no \"BM\" signature");
    if (bytes.size() < kFileHeaderSize + 4)
        invalid("file header cut short");

    BmpHeader h;
    in.seek(10); // the file size and the reserved fields are not relied on
    h.offBits = in.u32le();
    h.headerSize = in.u32le();
    if (h.headerSize != kCoreHeaderSize && h.headerSize < kInfoHeaderSize)
        invalid("unknown header size " + std::to_string(h.headerSize));
    const auto headerEnd = checkedAdd(kFileHeaderSize, h.headerSize);
    if (!headerEnd || *headerEnd > bytes.size())
        invalid("header cut short");
    h.headerEnd = *headerEnd;

    h.core = h.headerSize == kCoreHeaderSize;
    std::uint16_t planes;
    if (h.core) {
        h.width = in.u16le();
        h.height = in.u16le();
        planes = in.u16le();
        h.bits = in.u16le();
    } else {
        h.width = in.i32le();
        h.height = in.i32le();
        planes = in.u16le();
        h.bits = in.u16le();
        h.compression = in.u32le();
        in.skip(12); // image size (recomputed), resolution
        h.colorsUsed = in.u32le();
    }

    const std::uint16_t bits = h.bits;
    if (planes != 1)
        invalid(std::to_string(planes) + " colour planes");
    const bool bitsKnown = h.core ? (bits == 1 || bits == 4 || bits == 8 || bits == 24)
                                  : (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32);
    if (!bitsKnown)
        invalid(std::to_string(bits) + " bits per pixel");
    switch (h.compression) {
    case kRgb:
        break;
    case kRle8:
        if (bits != 8)
            invalid("RLE8 compression at " + std::to_string(bits) + " bits per pixel");
        break;
    case kRle4:
        if (bits != 4)
            invalid("RLE4 compression at " + std::to_string(bits) + " bits per pixel");
        break;
    case kBitFields:
    case kAlphaBitFields:
        if (bits != 16 && bits != 32)
            invalid("bit fields at " + std::to_string(bits) + " bits per pixel");
        break;
    case kJpeg:
        invalid("JPEG compression is not supported");
    case kPng:
        invalid("PNG compression is not supported");
    default:
        invalid("unknown compression " + std::to_string(h.compression));
    }
    h.rle = h.compression == kRle8 || h.compression == kRle4;

    // A negative height stores the top row first; INT32_MIN has no positive twin.
    if (h.width < 0)
        invalid("negative width " + std::to_string(h.width));
    if (h.height == INT32_MIN)
        invalid("height " + std::to_string(h.height) + " out of range");
    h.topDown = h.height < 0;
    if (h.topDown && h.rle)
        invalid("run-length data stored top row first");
    if (h.topDown)
        h.height = -h.height;
    const auto pixelBytes = pictureBytes(h.width, h.height, limits);
    if (!pixelBytes)
        invalid("picture of " + sizeText(h.width, h.height) + " pixels is too large (" + limitsText(limits) + ")");
    h.pixelBytes = *pixelBytes;
    return h;
}

// Bit-field masks: three (four with alpha) right after the first 40 bytes
// of the information header, which may run past its end; `masksEnd` becomes
// the offset after them (or after the header).
Masks readMasks(std::span<const std::uint8_t> bytes, ByteReader &in, const BmpHeader &h, std::size_t &masksEnd)
{
    masksEnd = h.headerEnd;
    if (h.compression == kBitFields || h.compression == kAlphaBitFields) {
        const bool withAlpha = h.compression == kAlphaBitFields || h.headerSize >= kAlphaMaskHeaderSize;
        masksEnd = std::max(masksEnd, kMasksOffset + (withAlpha ? 16 : 12));
        if (masksEnd > bytes.size())
            invalid("bit-field masks cut short");
        in.seek(kMasksOffset);
        const std::uint32_t r = in.u32le(), g = in.u32le(), b = in.u32le();
        const std::uint32_t a = withAlpha ? in.u32le() : 0;
        return masksFrom(r, g, b, a, h.bits);
    }
    if (h.bits == 16)
        return masksFrom(0x7C00, 0x03E0, 0x001F, 0, h.bits);
    if (h.bits == 32)
        return masksFrom(0x00FF0000, 0x0000FF00, 0x000000FF, 0, h.bits); // the fourth byte is unused
    return {};
}

// The colour table and where the pixel data starts.
struct ColourTable {
    std::array<Bgra, 256> palette{}; // indices beyond the table read as opaque black
    std::size_t dataStart = 0;
};

ColourTable readColourTable(std::span<const std::uint8_t> bytes, ByteReader &in, const BmpHeader &h,
                            std::size_t masksEnd)
{
    // biClrUsed entries (all of them when 0 or more than the depth can
    // index), 3 bytes each behind a core header, 4 otherwise. Deeper
    // pictures may carry an unused table too.
    const std::size_t entrySize = h.core ? 3 : 4;
    const std::size_t fullTable = h.bits <= 8 ? std::size_t(1) << h.bits : 0;
    std::size_t tableEntries = h.colorsUsed;
    if (h.bits <= 8 && (h.core || h.colorsUsed == 0 || h.colorsUsed > fullTable))
        tableEntries = fullTable;
    const auto tableBytes = checkedMul(tableEntries, entrySize);
    const auto tableEnd = tableBytes ? checkedAdd(masksEnd, *tableBytes) : std::nullopt;

    // Pixel data: at bfOffBits; a writer that left it 0 means right after
    // the colour table. An offset inside the colour table cuts the table.
    ColourTable t;
    if (h.offBits == 0) {
        if (!tableEnd || *tableEnd > bytes.size())
            invalid("colour table cut short");
        t.dataStart = *tableEnd;
    } else {
        if (h.offBits < masksEnd)
            invalid("pixel data offset " + std::to_string(h.offBits) + " lies inside the headers");
        if (h.offBits > bytes.size())
            invalid("pixel data offset " + std::to_string(h.offBits) + " lies past the end of the file");
        t.dataStart = h.offBits;
    }

    if (h.bits <= 8) {
        const std::size_t room = (std::min(t.dataStart, tableEnd.value_or(t.dataStart)) - masksEnd) / entrySize;
        const std::size_t used = std::min(fullTable, room);
        in.seek(masksEnd);
        for (std::size_t i = 0; i < used; ++i) {
            const auto e = in.bytes(entrySize);
            t.palette[i] = {e[0], e[1], e[2], 255};
        }
    }
    return t;
}

std::size_t rowStride(const BmpHeader &h) { return (std::size_t(h.width) * h.bits + 31) / 32 * 4; }

// Refuses pixel data too short for the picture before any pixel memory is
// taken.
void checkPixelData(std::span<const std::uint8_t> data, const BmpHeader &h)
{
    if (h.rle) {
        const auto limit = checkedMul(data.size(), kRlePixelsPerByte);
        const std::size_t pixelCount = h.pixelBytes / 4;
        if (pixelCount > kRleFreePixels && limit && pixelCount > *limit)
            invalid("run-length data of " + std::to_string(data.size()) + " bytes is too short for " +
                    sizeText(h.width, h.height) + " pixels");
    } else {
        const auto need = checkedMul(rowStride(h), std::size_t(h.height));
        if (!need || *need > data.size())
            invalid("pixel data cut short");
    }
}

Picture readPixels(std::span<const std::uint8_t> data, const BmpHeader &h, const ColourTable &table, const Masks &masks)
{
    Picture pic(std::size_t(h.width), std::size_t(h.height), h.pixelBytes);
    if (h.rle) {
        decodeRle(pic, data, h.compression == kRle4, table.palette);
    } else {
        const std::size_t stride = rowStride(h);
        ByteReader rows(data, "Not a valid bitmap");
        for (std::size_t i = 0; i < pic.height(); ++i)
            decodeRow(pic, h.topDown ? i : pic.height() - 1 - i, rows.bytes(stride), h.bits, table.palette, masks);
    }
    return pic;
}

} // namespace

// Header, bit-field masks, colour table, pixels: each stage checks what it
// reads before the next one relies on it.
DecodedImage decodeBmp(std::span<const std::uint8_t> bytes, const PictureLimits &limits)
{
    ByteReader in(bytes, "Not a valid bitmap");
    const BmpHeader header = readHeader(bytes, in, limits);
    std::size_t masksEnd = 0;
    const Masks masks = readMasks(bytes, in, header, masksEnd);
    const ColourTable table = readColourTable(bytes, in, header, masksEnd);
    const auto data = bytes.subspan(table.dataStart);
    checkPixelData(data, header);
    Picture pic = readPixels(data, header, table, masks);
    return {std::int32_t(header.width), std::int32_t(header.height), pic.take()};
}

} // namespace tv
