// Indexed files of plain shape (as the export writes them) are read here:
// chunks walked with every length checked, CRCs checked, the image data
// inflated by libdeflate. Anything else, or anything doubtful, is read by
// libpng, which then gives the file's pixels or its own reason.
// libpng reads from memory; its errors come back through longjmp, so the
// reading itself holds nothing that needs a destructor.
#include "png_reader.h"

#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct memory_source {
    const std::uint8_t *data;
    std::size_t size;
    std::size_t at;
};

struct read_state {
    memory_source source;
    char message[200];
};

void read_from_memory(png_structp png, png_bytep out, png_size_t count)
{
    auto *state = static_cast<read_state *>(png_get_io_ptr(png));
    memory_source &s = state->source;
    if (count > s.size - s.at)
        png_error(png, "the file ends early");
    std::memcpy(out, s.data + s.at, count);
    s.at += count;
}

void on_error(png_structp png, png_const_charp message)
{
    auto *state = static_cast<read_state *>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp)
{
}

// Reads header and rows into `picture`; false with state.message set.
// Kept apart from anything with a destructor because of the longjmp.
bool read_into(png_structp png, png_infop info, read_state &state, png_picture &picture, std::vector<png_bytep> &rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_user_limits(png, max_png_side, max_png_side);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, type = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &type, nullptr, nullptr, nullptr);
    if (width != picture.width || height != picture.height || (type == PNG_COLOR_TYPE_PALETTE) != picture.indexed) {
        std::snprintf(state.message, sizeof state.message, "its header does not say one thing");
        return false;
    }
    if (picture.indexed) {
        // One slot per byte, whatever the bit depth; the PLTE colours are
        // not used: the slots are what counts.
        png_set_packing(png);
    } else {
        png_set_expand(png);   // grey below 8 bits, tRNS to alpha
        png_set_scale_16(png);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::size_t row_bytes = png_get_rowbytes(png, info);
    const std::size_t want = picture.indexed ? width : std::size_t(width) * 4;
    if (row_bytes != want) {
        std::snprintf(state.message, sizeof state.message, "its rows do not unpack as expected");
        return false;
    }
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = picture.pixels.data() + std::size_t(y) * row_bytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    return true;
}

// The size from IHDR, which the format puts first, for everything the rows
// need to be allocated before libpng reads (and may jump); libpng checks the
// chunk itself and must find the same size.
bool read_size(std::span<const std::uint8_t> bytes, read_state &state, std::uint32_t &width, std::uint32_t &height,
               bool &indexed)
{
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at + 2]) << 8 |
               std::uint32_t(bytes[at + 3]);
    };
    if (bytes.size() < 33 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) {
        std::snprintf(state.message, sizeof state.message, "it does not begin with its IHDR chunk");
        return false;
    }
    width = be32(16);
    height = be32(20);
    indexed = bytes[25] == PNG_COLOR_TYPE_PALETTE;
    if (width == 0 || height == 0 || width > max_png_side || height > max_png_side ||
        std::uint64_t(width) * height > max_png_pixels) {
        std::snprintf(state.message, sizeof state.message, "%u x %u pixels are not a costume picture's size",
                      unsigned(width), unsigned(height));
        return false;
    }
    return true;
}

std::uint32_t be32_at(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

struct decompressor_deleter {
    void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
};

// One per thread: the import reads its files on several.
libdeflate_decompressor *thread_decompressor()
{
    thread_local std::unique_ptr<libdeflate_decompressor, decompressor_deleter> d(libdeflate_alloc_decompressor());
    return d.get();
}

int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

template <unsigned depth>
void unpack_row_at(const std::uint8_t *line, std::uint8_t *out, std::uint32_t width)
{
    constexpr unsigned per_byte = 8 / depth, mask = (1u << depth) - 1;
    for (std::uint32_t x = 0; x < width; ++x)
        out[x] = std::uint8_t(line[x / per_byte] >> (8 - depth * (x % per_byte + 1)) & mask);
}

// Slots packed below 8 bits to one byte each, first pixel in the high bits.
void unpack_row(const std::uint8_t *line, std::uint8_t *out, std::uint32_t width, int depth)
{
    if (depth == 4)
        unpack_row_at<4>(line, out, width);
    else if (depth == 2)
        unpack_row_at<2>(line, out, width);
    else
        unpack_row_at<1>(line, out, width);
}

// An indexed, non-interlaced file whose chunks are all in order and whole:
// its slots into `picture`. False for anything else, the file untouched
// by any judgement: libpng reads it then.
bool read_plain_indexed(std::span<const std::uint8_t> bytes, png_picture &picture)
{
    const std::uint8_t *const data = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t at = 8;
    bool seen_header = false, seen_palette = false, in_data = false, data_done = false, seen_end = false;
    std::uint32_t width = 0, height = 0, palette_size = 0;
    int depth = 0;
    // Reused from one file to the next on each thread: thousands of small
    // files each taking fresh memory cost more in page faults than inflating.
    thread_local std::vector<std::uint8_t> compressed, rows, previous;
    compressed.clear();
    const std::uint8_t *first_data = nullptr;
    std::size_t first_data_size = 0, data_chunks = 0;
    while (!seen_end) {
        if (size - at < 12)
            return false;
        const std::uint32_t length = be32_at(data + at);
        if (length > 0x7FFFFFFFu || size - at - 12 < length)
            return false;
        const std::uint8_t *const type = data + at + 4;
        const std::uint8_t *const body = type + 4;
        if (libdeflate_crc32(0, type, std::size_t(length) + 4) != be32_at(body + length))
            return false;
        const bool is_data = std::memcmp(type, "IDAT", 4) == 0;
        if (in_data && !is_data)
            data_done = true;
        if (!seen_header) {
            // Colour type 3, deflate, filtering method 0, no interlace.
            if (std::memcmp(type, "IHDR", 4) != 0 || length != 13 || body[9] != 3 || body[10] != 0 || body[11] != 0 ||
                body[12] != 0)
                return false;
            width = be32_at(body);
            height = be32_at(body + 4);
            depth = body[8];
            if (depth != 1 && depth != 2 && depth != 4 && depth != 8)
                return false;
            seen_header = true;
        } else if (std::memcmp(type, "PLTE", 4) == 0) {
            if (seen_palette || in_data || length == 0 || length % 3 != 0 || length / 3 > (1u << depth))
                return false;
            palette_size = length / 3;
            seen_palette = true;
        } else if (is_data) {
            if (!seen_palette || data_done)
                return false;
            in_data = true;
            // One IDAT chunk (as most files have) is inflated where it lies.
            if (data_chunks == 1)
                compressed.assign(first_data, first_data + first_data_size);
            if (data_chunks == 0) {
                first_data = body;
                first_data_size = length;
            } else {
                compressed.insert(compressed.end(), body, body + length);
            }
            ++data_chunks;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            if (!in_data || length != 0)
                return false;
            seen_end = true;
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            if (!seen_palette || in_data || length > palette_size)
                return false;
        } else if (!(type[0] & 0x20)) {
            return false;   // a critical chunk of another kind
        }
        at += std::size_t(length) + 12;
    }
    if (width != picture.width || height != picture.height)
        return false;

    const std::size_t row_bytes = (std::size_t(width) * std::size_t(depth) + 7) / 8;
    rows.resize((row_bytes + 1) * height);
    std::size_t used = 0;
    const std::uint8_t *const zlib = data_chunks == 1 ? first_data : compressed.data();
    const std::size_t zlib_size = data_chunks == 1 ? first_data_size : compressed.size();
    if (libdeflate_zlib_decompress_ex(thread_decompressor(), zlib, zlib_size, rows.data(), rows.size(), &used,
                                      nullptr) != LIBDEFLATE_SUCCESS ||
        used != zlib_size)
        return false;

    // The filters undone row by row (one byte to the left, as for every
    // indexed depth), then the slots unpacked, first pixel in the high bits.
    previous.assign(row_bytes, 0);
    picture.pixels.resize(std::size_t(width) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t *const row = rows.data() + std::size_t(y) * (row_bytes + 1);
        const std::uint8_t filter = row[0];
        std::uint8_t *const line = row + 1;
        switch (filter) {
        case 0: break;
        case 1:
            for (std::size_t i = 1; i < row_bytes; ++i)
                line[i] = std::uint8_t(line[i] + line[i - 1]);
            break;
        case 2:
            for (std::size_t i = 0; i < row_bytes; ++i)
                line[i] = std::uint8_t(line[i] + previous[i]);
            break;
        case 3:
            for (std::size_t i = 0; i < row_bytes; ++i)
                line[i] = std::uint8_t(line[i] + ((i > 0 ? line[i - 1] : 0) + previous[i]) / 2);
            break;
        case 4:
            for (std::size_t i = 0; i < row_bytes; ++i)
                line[i] =
                    std::uint8_t(line[i] + paeth(i > 0 ? line[i - 1] : 0, previous[i], i > 0 ? previous[i - 1] : 0));
            break;
        default: return false;
        }
        std::memcpy(previous.data(), line, row_bytes);
        std::uint8_t *const out = picture.pixels.data() + std::size_t(y) * width;
        if (depth == 8) {
            std::memcpy(out, line, width);
        } else {
            unpack_row(line, out, width, depth);
        }
        std::uint8_t highest = 0;
        for (std::uint32_t x = 0; x < width; ++x)
            highest = std::max(highest, out[x]);
        if (highest >= palette_size)
            return false;   // libpng's to judge
    }
    return true;
}

class png_reading {
public:
    explicit png_reading(read_state &state)
    {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
        if (png_)
            info_ = png_create_info_struct(png_);
        if (png_)
            png_set_read_fn(png_, &state, read_from_memory);
    }
    ~png_reading() { png_destroy_read_struct(png_ ? &png_ : nullptr, info_ ? &info_ : nullptr, nullptr); }
    png_reading(const png_reading &) = delete;
    png_reading &operator=(const png_reading &) = delete;
    bool ok() const { return png_ && info_; }
    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

}   // namespace

outcome<png_picture> read_png_with_libpng(std::span<const std::uint8_t> bytes)
{
    outcome<png_picture> result;
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
        result.error = "not a PNG file";
        return result;
    }
    read_state state{{bytes.data(), bytes.size(), 0}, {}};
    std::uint32_t width = 0, height = 0;
    bool indexed = false;
    if (!read_size(bytes, state, width, height, indexed)) {
        result.error = std::string("the PNG file is damaged: ") + state.message;
        return result;
    }
    png_picture &picture = result.value;
    picture.width = width;
    picture.height = height;
    picture.indexed = indexed;
    std::vector<png_bytep> rows(height);
    picture.pixels.resize(std::size_t(width) * height * (indexed ? 1 : 4));
    png_reading reading(state);
    if (!reading.ok()) {
        result.error = "Not enough memory";
        return result;
    }
    if (!read_into(reading.png(), reading.info(), state, picture, rows)) {
        result.value = png_picture{};
        result.error = std::string("the PNG file is damaged: ") + state.message;
    }
    return result;
}

std::string read_png_into(std::span<const std::uint8_t> bytes, png_picture &picture)
{
    if (bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0) {
        read_state state{{bytes.data(), bytes.size(), 0}, {}};
        if (read_size(bytes, state, picture.width, picture.height, picture.indexed) && picture.indexed &&
            read_plain_indexed(bytes, picture))
            return {};
    }
    outcome<png_picture> read = read_png_with_libpng(bytes);
    picture = std::move(read.value);
    return read.error;
}

outcome<png_picture> read_png(std::span<const std::uint8_t> bytes)
{
    outcome<png_picture> result;
    result.error = read_png_into(bytes, result.value);
    return result;
}
