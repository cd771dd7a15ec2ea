// libpng reads from memory; its errors come back through longjmp, so the
// reading itself holds nothing that needs a destructor.
#include "png_reader.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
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

outcome<png_picture> read_png(std::span<const std::uint8_t> bytes)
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
