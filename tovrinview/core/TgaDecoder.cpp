#include "TgaDecoder.h"

#include "ByteReader.h"
#include "Errors.h"
#include "LargeBuffer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tv {

namespace {

constexpr std::uint8_t kColourMapped = 1;
constexpr std::uint8_t kTrueColour = 2;
constexpr std::uint8_t kGrey = 3;
constexpr std::uint8_t kRunLengthBit = 8;
constexpr std::uint8_t kColourMapIncluded = 1;
constexpr std::uint8_t kRightToLeftBit = 0x10;
constexpr std::uint8_t kTopRowFirstBit = 0x20;
constexpr std::size_t kMaxPacketPixels = 128;

[[noreturn]] void invalid(const std::string &why) { throw FormatError("Not a valid TGA image: " + why); }

[[noreturn]] void endsEarly(std::size_t done, std::size_t count)
{
    invalid("the image data ends after " + std::to_string(done) + " of its " + std::to_string(count) + " pixels");
}

// How one stored pixel becomes blue, green, red and the fourth byte.
enum class Layout { Bgr, Bgra, Rgb555, Grey, Mapped8, Mapped16 };

// 5-bit channels scaled so that 31 gives 255.
constexpr std::array<std::uint8_t, 32> kFiveBits = [] {
    std::array<std::uint8_t, 32> t{};
    for (unsigned v = 0; v < 32; ++v)
        t[v] = std::uint8_t(v * 255 / 31);
    return t;
}();

// Blue, green, red from 16 stored bits (little-endian, red in bits 10 to
// 14); the top bit is an attribute, not alpha, so the fourth byte is 255.
void fromRgb555(const std::uint8_t *in, std::uint8_t *out)
{
    const unsigned v = unsigned(in[0]) | unsigned(in[1]) << 8;
    out[0] = kFiveBits[v & 31];
    out[1] = kFiveBits[(v >> 5) & 31];
    out[2] = kFiveBits[(v >> 10) & 31];
    out[3] = 255;
}

struct PixelFormat {
    Layout layout = Layout::Bgr;
    std::size_t size = 0; // stored bytes per pixel; 0: the depth is not decoded
};

PixelFormat pixelFormatOf(std::uint8_t baseType, std::uint8_t depth)
{
    switch (baseType) {
    case kTrueColour:
        switch (depth) {
        case 15:
        case 16:
            return {Layout::Rgb555, 2};
        case 24:
            return {Layout::Bgr, 3};
        case 32:
            return {Layout::Bgra, 4};
        }
        break;
    case kGrey:
        // At 16 bits the second byte is an attribute (alpha) byte: not used.
        if (depth == 8 || depth == 16)
            return {Layout::Grey, std::size_t(depth / 8)};
        break;
    case kColourMapped:
        if (depth == 8)
            return {Layout::Mapped8, 1};
        if (depth == 16)
            return {Layout::Mapped16, 2};
        break;
    }
    return {};
}

const char *depthsOf(std::uint8_t baseType) { return baseType == kTrueColour ? "15, 16, 24 and 32" : "8 and 16"; }

// The colour map, each entry already as blue, green, red, fourth byte, with
// the index of its first entry. An index outside it reads as a stored entry
// of zero bytes would: black, the fourth byte 0 for 32-bit entries and 255
// otherwise.
struct ColourMap {
    std::size_t first = 0;
    std::vector<std::uint8_t> entries;
    std::array<std::uint8_t, 4> outside{0, 0, 0, 255};

    const std::uint8_t *at(std::size_t index) const
    {
        if (index < first || index - first >= entries.size() / 4)
            return outside.data();
        return &entries[(index - first) * 4];
    }
};

ColourMap readColourMap(std::span<const std::uint8_t> stored, std::size_t first, std::uint8_t entryBits)
{
    ColourMap map;
    map.first = first;
    const std::size_t p = (entryBits + 7u) / 8u;
    const std::size_t count = stored.size() / p;
    map.entries.resize(count * 4);
    std::uint8_t *out = map.entries.data();
    for (const std::uint8_t *in = stored.data(); in != stored.data() + count * p; in += p, out += 4) {
        switch (entryBits) {
        case 15:
        case 16:
            fromRgb555(in, out);
            break;
        default: // 24 and 32
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = entryBits == 32 ? in[3] : 255;
        }
    }
    if (entryBits == 32)
        map.outside[3] = 0;
    return map;
}

// Turns stored pixels into picture pixels.
class PixelWriter {
public:
    PixelWriter(PixelFormat format, const ColourMap &map) : m_layout(format.layout), m_size(format.size), m_map(map) {}

    // `n` stored pixels from `in` to `out`.
    void convert(const std::uint8_t *in, std::uint8_t *out, std::size_t n) const
    {
        switch (m_layout) {
        case Layout::Bgra:
            std::memcpy(out, in, n * 4);
            return;
        case Layout::Bgr:
            for (std::size_t i = 0; i < n; ++i, in += 3, out += 4) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                out[3] = 255;
            }
            return;
        default:
            for (std::size_t i = 0; i < n; ++i, in += m_size, out += 4)
                one(in, out);
        }
    }

    // One stored pixel from `in` to the 4 bytes at `out`.
    void one(const std::uint8_t *in, std::uint8_t *out) const
    {
        switch (m_layout) {
        case Layout::Bgr:
        case Layout::Bgra:
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = m_layout == Layout::Bgra ? in[3] : 255;
            break;
        case Layout::Rgb555:
            fromRgb555(in, out);
            break;
        case Layout::Grey:
            out[0] = out[1] = out[2] = in[0];
            out[3] = 255;
            break;
        case Layout::Mapped8:
            std::memcpy(out, m_map.at(in[0]), 4);
            break;
        case Layout::Mapped16:
            std::memcpy(out, m_map.at(std::size_t(in[0]) | std::size_t(in[1]) << 8), 4);
            break;
        }
    }

    std::size_t size() const { return m_size; }

private:
    Layout m_layout;
    std::size_t m_size;
    const ColourMap &m_map;
};

// Reverses the pixels within each row: for rows stored right to left.
void mirrorRows(std::uint8_t *pixels, std::size_t width, std::size_t height)
{
    if (width < 2)
        return;
    const std::size_t rowBytes = width * 4;
    for (std::size_t y = 0; y < height; ++y) {
        std::uint8_t *left = pixels + y * rowBytes, *right = left + rowBytes - 4;
        for (; left < right; left += 4, right -= 4)
            std::swap_ranges(left, left + 4, right);
    }
}

// A band of output rows handed on: `rows` rows from output row `firstRow`,
// in output order.
using BandFn = std::function<void(std::size_t firstRow, std::size_t rows, const std::uint8_t *band)>;

// Where the decoded rows go. `band` holds up to `bandRows` rows of width * 4
// bytes; the stored rows fill it from its first row onward, or from its last
// back when `reversed`. When the stored pixels move past it, the band (rows
// of a right-to-left picture turned round) goes to `flush` and is filled
// anew, so a picture can be written out while it is decoded; a band of
// every row is the whole picture. Stored pixels run on from one row into the
// next, so a packet may end in another row, or band, than it starts in.
class RowTarget {
public:
    RowTarget(std::uint8_t *band, std::size_t bandRows, std::size_t width, std::size_t height, bool reversed,
              bool mirrored, BandFn flush)
        : m_band(band), m_bandRows(bandRows), m_width(width), m_height(height), m_reversed(reversed),
          m_mirrored(mirrored), m_flush(std::move(flush)), m_x(width)
    {
    }

    // Calls put(out, first, n) for the next `count` stored pixels, a piece
    // for each row they touch; `first` counts from the first of them.
    template <class Put>
    void pieces(std::size_t count, Put put)
    {
        std::size_t done = 0;
        while (done < count) {
            if (m_x == m_width)
                nextRow();
            const std::size_t n = std::min(count - done, m_width - m_x);
            put(m_row + m_x * 4, done, n);
            m_x += n;
            done += n;
        }
    }

    // Hands on the rows not handed on yet; a picture left black hands on
    // its zeros.
    void finish()
    {
        while (m_row0 < m_height)
            flushBand();
    }

private:
    std::size_t rowsInBand() const { return std::min(m_bandRows, m_height - m_row0); }

    // Moves on to the next stored row, handing on a full band first.
    void nextRow()
    {
        if (m_nextRow == rowsInBand()) {
            flushBand();
            m_nextRow = 0;
        }
        const std::size_t y = m_reversed ? rowsInBand() - 1 - m_nextRow : m_nextRow;
        m_row = m_band + y * m_width * 4;
        ++m_nextRow;
        m_x = 0;
    }

    void flushBand()
    {
        const std::size_t rows = rowsInBand();
        if (m_mirrored)
            mirrorRows(m_band, m_width, rows);
        if (m_flush)
            m_flush(m_reversed ? m_height - m_row0 - rows : m_row0, rows, m_band);
        m_row0 += rows;
    }

    std::uint8_t *m_band;
    std::size_t m_bandRows;
    std::size_t m_width;
    std::size_t m_height;
    bool m_reversed;
    bool m_mirrored;
    BandFn m_flush;
    std::size_t m_row0 = 0; // the first stored row in the band
    std::size_t m_nextRow = 0; // the band's next stored row, counted in stored order
    std::uint8_t *m_row = nullptr;
    std::size_t m_x; // the next pixel of the current row; width: the row is full
};

// `n` copies of the 4 bytes at `value` from `out` on.
void fillPixels(std::uint8_t *out, const std::uint8_t *value, std::size_t n)
{
    std::uint32_t one;
    std::memcpy(&one, value, 4);
    const std::uint64_t two = std::uint64_t(one) * 0x0000000100000001ULL;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8, out += 32) {
        std::memcpy(out, &two, 8);
        std::memcpy(out + 8, &two, 8);
        std::memcpy(out + 16, &two, 8);
        std::memcpy(out + 24, &two, 8);
    }
    for (; i < n; ++i, out += 4)
        std::memcpy(out, &one, 4);
}

// The stored pixel data, all of it in memory.
class DataInMemory {
public:
    explicit DataInMemory(std::span<const std::uint8_t> data) : m_begin(data.data()), m_end(data.data() + data.size())
    {
    }

    const std::uint8_t *begin() const { return m_begin; }
    const std::uint8_t *end() const { return m_end; }
    bool more() const { return false; }
    const std::uint8_t *refill(const std::uint8_t *at) { return at; }

private:
    const std::uint8_t *m_begin;
    const std::uint8_t *m_end;
};

// The stored pixel data read from the file a piece at a time into one
// buffer: [begin(), end()) holds the bytes read and not yet given up.
// refill(at) keeps the bytes from `at` on, moved to the front, and reads
// after them as many as fit; so a buffer of `capacity` bytes always holds
// min(capacity, what is left) bytes from `at` afterwards.
class DataFromFile {
public:
    DataFromFile(const TgaReadFn &read, std::uint64_t offset, std::uint64_t bytes, std::uint8_t *buffer,
                 std::size_t capacity)
        : m_read(read), m_offset(offset), m_left(bytes), m_buffer(buffer), m_capacity(capacity), m_end(buffer)
    {
    }

    const std::uint8_t *begin() const { return m_buffer; }
    const std::uint8_t *end() const { return m_end; }
    bool more() const { return m_left != 0; }

    const std::uint8_t *refill(const std::uint8_t *at)
    {
        const std::size_t kept = std::size_t(m_end - at);
        std::memmove(m_buffer, at, kept);
        const auto n = std::size_t(std::min<std::uint64_t>(m_capacity - kept, m_left));
        m_read(m_offset, m_buffer + kept, n);
        m_offset += n;
        m_left -= n;
        m_end = m_buffer + kept + n;
        return m_buffer;
    }

private:
    const TgaReadFn &m_read;
    std::uint64_t m_offset;
    std::uint64_t m_left;
    std::uint8_t *m_buffer;
    std::size_t m_capacity;
    const std::uint8_t *m_end;
};

// The most bytes one packet takes: its header and 128 stored pixels of at
// most 4 bytes. A piece read from the file holds at least that much, so
// each packet lies whole in the buffer.
constexpr std::size_t kMaxPacketBytes = 1 + kMaxPacketPixels * 4;

template <class Target, class Data>
void decodeRunLength(Data &data, const PixelWriter &writer, Target &target, std::size_t count)
{
    const std::size_t p = writer.size();
    const std::size_t packetBytes = 1 + kMaxPacketPixels * p;
    const std::uint8_t *in = data.begin();
    const std::uint8_t *end = data.end();
    std::size_t k = 0;
    while (k < count) {
        if (std::size_t(end - in) < packetBytes && data.more()) {
            in = data.refill(in);
            end = data.end();
        }
        if (in == end)
            endsEarly(k, count);
        const std::uint8_t h = *in++;
        const std::size_t n = std::size_t(h & 0x7F) + 1;
        const bool run = (h & 0x80) != 0;
        if (n > count - k)
            invalid(std::string(run ? "a run" : "a raw") + " packet of " + std::to_string(n) + " pixels at pixel " +
                    std::to_string(k) + " reaches past the last of its " + std::to_string(count) + " pixels");
        if (run) {
            if (std::size_t(end - in) < p)
                endsEarly(k, count);
            std::uint8_t value[4]{};
            writer.one(in, value);
            in += p;
            target.pieces(n, [&value](std::uint8_t *o, std::size_t, std::size_t m) { fillPixels(o, value, m); });
        } else {
            const std::size_t bytes = n * p;
            if (std::size_t(end - in) < bytes) {
                // The pixels that are there still count for the message.
                endsEarly(k + std::size_t(end - in) / p, count);
            }
            target.pieces(
                n, [&](std::uint8_t *o, std::size_t first, std::size_t m) { writer.convert(in + first * p, o, m); });
            in += bytes;
        }
        k += n;
    }
}

// Uncompressed pixels, as many at a time as the data holds.
template <class Target, class Data>
void decodeUncompressed(Data &data, const PixelWriter &writer, Target &target, std::size_t count)
{
    const std::size_t p = writer.size();
    const std::uint8_t *in = data.begin();
    const std::uint8_t *end = data.end();
    std::size_t k = 0;
    while (k < count) {
        if (std::size_t(end - in) < p && data.more()) {
            in = data.refill(in);
            end = data.end();
        }
        const std::size_t n = std::min(count - k, std::size_t(end - in) / p);
        if (n == 0)
            endsEarly(k, count);
        target.pieces(n,
                      [&](std::uint8_t *o, std::size_t first, std::size_t m) { writer.convert(in + first * p, o, m); });
        in += n * p;
        k += n;
    }
}

// ---- stage 1: the header ----------------------------------------------------

// The 18-byte header's fields and what they make of the picture.
struct TgaHeader {
    std::uint8_t idLength = 0;
    std::uint8_t colourMapType = 0;
    std::uint8_t baseType = 0; // the image type without its run-length bit
    bool runLength = false;
    std::uint16_t mapFirst = 0;
    std::uint16_t mapLength = 0;
    std::uint8_t mapEntryBits = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t depth = 0;
    std::uint8_t descriptor = 0;
    PixelFormat format; // size 0: the picture stays black
    std::size_t pixelBytes = 0;

    std::size_t count() const { return std::size_t(width) * height; }
};

// Reads the header and checks that the picture can be made: within
// `limits`, and run-length data at a depth its type defines.
TgaHeader readHeader(std::span<const std::uint8_t> tga, const PictureLimits &limits)
{
    if (tga.size() < kTgaHeaderSize)
        invalid("the file holds " + std::to_string(tga.size()) + " bytes, fewer than its " +
                std::to_string(kTgaHeaderSize) + "-byte header");

    TgaHeader h;
    ByteReader header(tga.first(kTgaHeaderSize), "TGA header");
    h.idLength = header.u8();
    h.colourMapType = header.u8();
    const std::uint8_t type = header.u8();
    h.mapFirst = header.u16le();
    h.mapLength = header.u16le();
    h.mapEntryBits = header.u8();
    header.skip(4); // x and y origin: where the picture sits on a screen
    h.width = header.u16le();
    h.height = header.u16le();
    h.depth = header.u8();
    h.descriptor = header.u8();

    const auto pixelBytes = pictureBytes(h.width, h.height, limits);
    if (!pixelBytes)
        invalid("a picture of " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                " pixels is larger than the viewer accepts (" + limitsText(limits) + ")");
    h.pixelBytes = *pixelBytes;

    h.baseType = type & std::uint8_t(~kRunLengthBit);
    const bool known = h.baseType == kColourMapped || h.baseType == kTrueColour || h.baseType == kGrey;
    h.runLength = known && (type & kRunLengthBit) != 0;
    h.format = known ? pixelFormatOf(h.baseType, h.depth) : PixelFormat{};
    if (h.runLength && h.format.size == 0)
        invalid("run-length data at " + std::to_string(h.depth) + " bits per pixel cannot be decoded (only " +
                depthsOf(h.baseType) + ")");
    return h;
}

// ---- stage 2: the image ID and the colour map --------------------------------

bool hasColourMap(const TgaHeader &h) { return h.colourMapType == kColourMapIncluded; }

std::size_t colourMapBytes(const TgaHeader &h)
{
    return hasColourMap(h) ? std::size_t(h.mapLength) * ((h.mapEntryBits + 7u) / 8u) : 0;
}

// Where the pixel data starts in the file, and the colour map.
struct ImageData {
    std::size_t offset = 0;
    ColourMap map;
};

// Skips the image ID and reads the colour map (when the picture uses it) to
// reach the pixel data. `head` is the start of the file: the whole file, or
// at least its header, image ID and colour map. Only for pictures whose
// pixels are decoded.
ImageData readIdAndColourMap(std::span<const std::uint8_t> head, const TgaHeader &h)
{
    std::span<const std::uint8_t> rest = head.subspan(kTgaHeaderSize);
    if (rest.size() < h.idLength)
        invalid("the file ends inside its " + std::to_string(h.idLength) + "-byte image ID");
    rest = rest.subspan(h.idLength);

    ImageData out;
    const bool hasMap = hasColourMap(h);
    const bool mapped = h.baseType == kColourMapped;
    if (mapped && !hasMap)
        invalid("a colour-mapped picture without a colour map");
    if (hasMap) {
        const bool entriesDecoded =
            h.mapEntryBits == 15 || h.mapEntryBits == 16 || h.mapEntryBits == 24 || h.mapEntryBits == 32;
        if (mapped && !entriesDecoded)
            invalid("colour map entries of " + std::to_string(h.mapEntryBits) +
                    " bits cannot be decoded (only 15, 16, 24 and 32)");
        const std::size_t mapBytes = colourMapBytes(h);
        if (rest.size() < mapBytes)
            invalid("the colour map of " + std::to_string(h.mapLength) + " entries (" + std::to_string(mapBytes) +
                    " bytes) runs past the end of the file");
        if (mapped)
            out.map = readColourMap(rest.first(mapBytes), h.mapFirst, h.mapEntryBits);
        rest = rest.subspan(mapBytes);
    }
    out.offset = head.size() - rest.size();
    return out;
}

// ---- stage 3: the pixels -----------------------------------------------------

// Refuses data of `dataBytes` bytes that cannot fill the picture, before
// the picture is made.
void checkDataFillsPicture(const TgaHeader &h, std::uint64_t dataBytes)
{
    const std::size_t count = h.count();
    if (!h.runLength) {
        if (dataBytes / h.format.size < count)
            endsEarly(std::size_t(dataBytes / h.format.size), count);
    } else {
        // Each packet gives at most 128 pixels for its header and one pixel value.
        const std::size_t packets = (count + kMaxPacketPixels - 1) / kMaxPacketPixels;
        if (dataBytes / (1 + h.format.size) < packets)
            endsEarly(0, count);
    }
}

// Decodes the pixels into rows of width * 4 bytes, a band of `bandRows`
// rows at `band` at a time (which holds zeros), each band handed to
// `flush`: the top row first, or the bottom row first when
// `bottomRowFirst`, each row left to right. Type 0 (no image data), types
// outside the format and depths a type does not define stay black.
template <class Data>
void decodePixels(const TgaHeader &h, const ColourMap &map, Data &data, std::uint8_t *band, std::size_t bandRows,
                  bool bottomRowFirst, BandFn flush = {})
{
    const bool storedBottomRowFirst = (h.descriptor & kTopRowFirstBit) == 0;
    RowTarget target(band, bandRows, h.width, h.height, storedBottomRowFirst != bottomRowFirst,
                     (h.descriptor & kRightToLeftBit) != 0, std::move(flush));
    if (h.format.size != 0 && h.count() != 0) {
        const PixelWriter writer(h.format, map);
        if (h.runLength)
            decodeRunLength(data, writer, target, h.count());
        else
            decodeUncompressed(data, writer, target, h.count());
    }
    target.finish();
}

// Reports "Flipping image..." unless the rows are stored top row first,
// left to right: decodePixels puts them in order as it goes.
void reportFlipping(const TgaHeader &h, const ProgressFn &progress)
{
    const bool bottomRowFirst = (h.descriptor & kTopRowFirstBit) == 0;
    const bool rightToLeft = (h.descriptor & kRightToLeftBit) != 0;
    if (progress && (bottomRowFirst || rightToLeft))
        progress("Flipping image...");
}

// A file in memory through stages 1 to 3 up to the pixels: everything
// checked before the picture is allocated.
struct TgaInMemory {
    TgaHeader header;
    ColourMap map;
    std::span<const std::uint8_t> pixels;
};

TgaInMemory readTga(std::span<const std::uint8_t> tga, const PictureLimits &limits)
{
    TgaInMemory t;
    t.header = readHeader(tga, limits);
    if (t.header.format.size != 0) {
        ImageData data = readIdAndColourMap(tga, t.header);
        t.map = std::move(data.map);
        t.pixels = tga.subspan(data.offset);
        checkDataFillsPicture(t.header, t.pixels.size());
    }
    return t;
}

// Decodes into the room `sink` gives and hands it each band.
template <class Data>
void decodeIntoSink(const TgaHeader &h, const ColourMap &map, Data &data, PictureRowSink &sink,
                    const PictureRowSink::Room &room, const ProgressFn &progress)
{
    decodePixels(h, map, data, room.data, room.rows, sink.bottomRowFirst(),
                 [&sink](std::size_t firstRow, std::size_t rows, const std::uint8_t *bytes) {
                     sink.take(firstRow, rows, bytes);
                 });
    reportFlipping(h, progress);
}

// decodeTgaRows's rows: a band of one row, so each row goes out as soon as
// it is complete.
class RowByRow final : public PictureRowSink {
public:
    explicit RowByRow(const TgaRowFn &take) : m_take(take) {}

    bool bottomRowFirst() const override { return false; }
    Room start(std::int32_t width, std::int32_t) override
    {
        m_rowBytes = std::size_t(width) * 4;
        m_row.assign(m_rowBytes, 0);
        return {m_row.data(), 1};
    }
    void take(std::size_t firstRow, std::size_t, const std::uint8_t *bytes) override
    {
        m_take(std::int32_t(firstRow), std::span<const std::uint8_t>(bytes, m_rowBytes));
    }

private:
    const TgaRowFn &m_take;
    std::size_t m_rowBytes = 0;
    std::vector<std::uint8_t> m_row;
};

} // namespace

DecodedImage decodeTga(std::span<const std::uint8_t> tga, const ProgressFn &progress, const PictureLimits &limits)
{
    const TgaInMemory t = readTga(tga, limits);
    DecodedImage image;
    image.width = t.header.width;
    image.height = t.header.height;
    image.pixels = zeroedLarge(t.header.pixelBytes);
    DataInMemory data(t.pixels);
    decodePixels(t.header, t.map, data, image.pixels.data(), t.header.height, false);
    reportFlipping(t.header, progress);
    return image;
}

void decodeTgaRows(std::span<const std::uint8_t> tga, const TgaRowFn &take, const ProgressFn &progress,
                   const PictureLimits &limits)
{
    const TgaInMemory t = readTga(tga, limits);
    if (t.header.count() == 0)
        return;
    RowByRow rows(take);
    const PictureRowSink::Room room = rows.start(t.header.width, t.header.height);
    DataInMemory data(t.pixels);
    decodeIntoSink(t.header, t.map, data, rows, room, progress);
}

void decodeTgaInto(std::span<const std::uint8_t> tga, PictureRowSink &sink, const ProgressFn &progress,
                   const PictureLimits &limits)
{
    const TgaInMemory t = readTga(tga, limits);
    const PictureRowSink::Room room = sink.start(t.header.width, t.header.height);
    DataInMemory data(t.pixels);
    decodeIntoSink(t.header, t.map, data, sink, room, progress);
}

void decodeTgaInto(std::uint64_t size, const TgaReadFn &read, PictureRowSink &sink, const ProgressFn &progress,
                   const PictureLimits &limits, std::size_t pieceBytes)
{
    // The header, then the image ID and colour map: the checks of the file
    // in memory see the same bytes, up to the pixel data.
    std::vector<std::uint8_t> head(std::size_t(std::min<std::uint64_t>(size, kTgaHeaderSize)));
    read(0, head.data(), head.size());
    const TgaHeader header = readHeader(head, limits);
    ImageData image;
    std::uint64_t dataBytes = 0;
    if (header.format.size != 0) {
        const std::size_t idAndMap = std::size_t(header.idLength) + colourMapBytes(header);
        const auto more = std::size_t(std::min<std::uint64_t>(size - kTgaHeaderSize, idAndMap));
        head.resize(kTgaHeaderSize + more);
        if (more != 0)
            read(kTgaHeaderSize, head.data() + kTgaHeaderSize, more);
        image = readIdAndColourMap(head, header);
        dataBytes = size - image.offset;
        checkDataFillsPicture(header, dataBytes);
    }
    const PictureRowSink::Room room = sink.start(header.width, header.height);
    const std::size_t capacity = std::max(pieceBytes, kMaxPacketBytes);
    const ScratchRoom pieces(capacity);
    DataFromFile data(read, image.offset, dataBytes, pieces.data(), capacity);
    decodeIntoSink(header, image.map, data, sink, room, progress);
}

} // namespace tv
