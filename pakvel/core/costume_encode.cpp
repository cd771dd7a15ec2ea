#include "costume_encode.h"

namespace {

void put16(std::vector<std::uint8_t> &out, std::uint16_t v)
{
    out.push_back(std::uint8_t(v & 0xFF));
    out.push_back(std::uint8_t(v >> 8));
}

struct run_coder {
    unsigned shift;
    unsigned inline_max;
    std::vector<std::uint8_t> &out;

    void put(unsigned color, std::uint64_t length)
    {
        const std::uint8_t code = std::uint8_t(color << shift);
        while (length > 0) {
            const unsigned piece = length > 255 ? 255 : unsigned(length);
            if (piece <= inline_max) {
                out.push_back(std::uint8_t(code | piece));
            } else {
                out.push_back(code);
                out.push_back(std::uint8_t(piece));
            }
            length -= piece;
        }
    }
};

// The codes appended to `out`.
void append_runs(const std::uint8_t *pixels, unsigned width, unsigned height, int color_count,
                 std::vector<std::uint8_t> &out)
{
    const bool colors32 = color_count == 32;
    run_coder coder{colors32 ? 3u : 4u, colors32 ? 7u : 15u, out};
    const std::uint64_t total = std::uint64_t(width) * height;
    if (total == 0)
        return;
    // A run of one byte per 2 pixels at worst: reserve what a plain picture takes.
    out.reserve(out.size() + std::size_t(total / 4 + 16));
    unsigned color = pixels[0];
    std::uint64_t length = 0;
    for (unsigned x = 0; x < width; ++x) {
        const std::uint8_t *at = pixels + x;
        for (unsigned y = 0; y < height; ++y, at += width) {
            if (*at == color) {
                ++length;
                continue;
            }
            coder.put(color, length);
            color = *at;
            length = 1;
        }
    }
    coder.put(color, length);
}

}   // namespace

std::vector<std::uint8_t> encode_costume_runs(const std::uint8_t *pixels, unsigned width, unsigned height,
                                              int color_count)
{
    std::vector<std::uint8_t> out;
    append_runs(pixels, width, height, color_count, out);
    return out;
}

std::vector<std::uint8_t> encode_costume_picture(const costume_picture &picture, int color_count)
{
    std::vector<std::uint8_t> out;
    out.reserve(costume_picture_header_size + std::size_t(picture.pixel_count() / 4 + 16));
    put16(out, picture.width);
    put16(out, picture.height);
    put16(out, std::uint16_t(picture.x));
    put16(out, std::uint16_t(picture.y));
    put16(out, std::uint16_t(picture.move_x));
    put16(out, std::uint16_t(picture.move_y));
    append_runs(picture.pixels.data(), picture.width, picture.height, color_count, out);
    return out;
}

outcome<std::size_t> costume_picture_length(const unsigned char *block, std::size_t block_size, std::size_t offset,
                                            int color_count)
{
    outcome<std::size_t> result;
    if (offset == 0 || offset > block_size || block_size - offset < costume_picture_header_size) {
        result.error = "the picture's header lies outside its costume block";
        return result;
    }
    const std::uint64_t width = std::uint64_t(block[offset] | (block[offset + 1] << 8));
    const std::uint64_t height = std::uint64_t(block[offset + 2] | (block[offset + 3] << 8));
    const unsigned length_mask = color_count == 32 ? 0x07 : 0x0F;
    std::uint64_t left = width * height;
    std::uint64_t empty_runs = 0;
    const std::uint64_t total = left;
    std::size_t pos = offset + costume_picture_header_size;
    // The same reading as the decoder's, counting instead of painting.
    while (left > 0) {
        if (pos >= block_size) {
            result.error = "the picture's run data runs past the end of its costume block";
            return result;
        }
        unsigned run = block[pos++] & length_mask;
        if (run == 0) {
            if (pos >= block_size) {
                result.error = "the picture's run data runs past the end of its costume block";
                return result;
            }
            run = block[pos++];
            if (run == 0 && ++empty_runs > total) {
                result.error = "the picture's run data is damaged";
                return result;
            }
        }
        left -= run > left ? left : run;
    }
    result.value = pos - offset;
    return result;
}
