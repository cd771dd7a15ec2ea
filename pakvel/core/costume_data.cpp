// The costume decoder.
//
// Every read goes through the block's extent: the size in its header, cut at
// the end of the buffer. Damaged image data never fails the costume: an image
// whose header or pixels run past the extent is simply not valid, like an
// image of width or height 0.
//
// What one costume may cost is bounded: a picture is decoded once however
// many slots name it, the distinct pictures together stay within the
// caller's limit, and no picture reads more than four bytes of run data per
// pixel.
#include "costume_data.h"

#include "blocks.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <new>

namespace {

constexpr std::size_t image_header_size = 12;

// A pixel run packs at most 255 pixels into 2 bytes, so no image can hold
// more pixels than this many per byte of run data.
constexpr std::uint64_t max_pixels_per_byte = 128;

struct block_view {
    const unsigned char *data;
    std::size_t size;

    bool has(std::size_t offset, std::size_t count) const { return offset <= size && count <= size - offset; }
    std::uint8_t u8(std::size_t offset) const { return data[offset]; }
    std::uint16_t u16(std::size_t offset) const { return std::uint16_t(data[offset] | (data[offset + 1] << 8)); }
};

// Reads a picture's header. True when its pixels are worth decoding: not
// empty, and no more than the remaining data can fill (nor more than a
// bitmap's int-sized arithmetic holds at 4 bytes a pixel).
bool read_header(const block_view &cost, std::size_t offset, costume_picture &pic)
{
    pic.offset = std::uint16_t(offset);
    if (offset == 0 || !cost.has(offset, image_header_size))
        return false;
    pic.width = cost.u16(offset);
    pic.height = cost.u16(offset + 2);
    pic.x = std::int16_t(cost.u16(offset + 4));
    pic.y = std::int16_t(cost.u16(offset + 6));
    pic.move_x = std::int16_t(cost.u16(offset + 8));
    pic.move_y = std::int16_t(cost.u16(offset + 10));
    if (pic.width == 0 || pic.height == 0)
        return false;
    const std::size_t data_start = offset + image_header_size;
    if (pic.pixel_count() > max_pixels_per_byte * (cost.size - data_start))
        return false;
    return pic.pixel_count() * 4 <= std::uint64_t(INT_MAX);
}

// The run-length pixels after the header, column by column: pixel k lies in
// column k / height, row k % height. Not valid when the data ends before
// every pixel is painted.
void decode_pixels(const block_view &cost, costume_picture &pic, int color_count)
{
    const unsigned width = pic.width, height = pic.height;
    const std::uint64_t total = pic.pixel_count();
    const unsigned color_shift = color_count == 32 ? 3 : 4;
    const unsigned length_mask = color_count == 32 ? 0x07 : 0x0F;
    pic.pixels.resize(std::size_t(total));
    std::uint8_t *const out = pic.pixels.data();

    const unsigned char *const data = cost.data;
    const std::size_t size = cost.size;
    std::size_t pos = std::size_t(pic.offset) + image_header_size;
    std::uint64_t left = total;   // pixels still to paint
    std::uint64_t empty_runs = 0;
    unsigned x = 0, y = 0;   // where the next pixel lies
    while (left > 0) {
        if (pos >= size) {
            std::vector<std::uint8_t>().swap(pic.pixels);
            return;
        }
        const unsigned code = data[pos++];
        const std::uint8_t color = std::uint8_t(code >> color_shift);
        unsigned run = code & length_mask;
        if (run == 0) {
            if (pos >= size) {
                std::vector<std::uint8_t>().swap(pic.pixels);
                return;
            }
            run = data[pos++];
            // No encoder writes a run that paints nothing, so a picture with
            // more of them than pixels is damaged. Stopping there keeps every
            // picture's reading within four bytes per pixel, also when
            // thousands of pictures share one long stream of them.
            if (run == 0 && ++empty_runs > total) {
                std::vector<std::uint8_t>().swap(pic.pixels);
                return;
            }
        }
        // Pixels of the last run beyond the picture are dropped.
        if (run > left)
            run = unsigned(left);
        left -= run;
        // A run goes down the column and on at the top of the next one.
        while (run > 0) {
            const unsigned n = run < height - y ? run : height - y;
            std::uint8_t *at = out + std::size_t(y) * width + x;
            for (unsigned i = 0; i < n; ++i, at += width)
                *at = color;
            run -= n;
            y += n;
            if (y == height) {
                y = 0;
                ++x;
            }
        }
    }
    pic.valid = true;
}

std::uint64_t weight(const costume_picture &pic, const costume_limits &limits)
{
    return std::uint64_t(pic.height) * (std::uint64_t(pic.width) * limits.bytes_per_pixel + limits.bytes_per_row);
}

costume_data_result refused(const char *message)
{
    costume_data_result result;
    result.error = message;
    return result;
}

}   // namespace

const costume_picture *costume_data::image(int table, int slot) const
{
    if (table < 0 || table >= max_tables || slot < 0 || slot >= tables[std::size_t(table)].image_count ||
        slot >= max_images)
        return nullptr;
    const int at = tables[std::size_t(table)].picture[std::size_t(slot)];
    return at < 0 ? nullptr : &pictures[std::size_t(at)];
}

bool decode_costume_picture(const unsigned char *block, std::size_t block_size, std::size_t offset, int color_count,
                            costume_picture &picture)
{
    picture = costume_picture{};
    const block_view cost{block, block_size};
    if (offset > 0xFFFF || !read_header(cost, offset, picture))
        return true;
    try {
        decode_pixels(cost, picture, color_count);
    } catch (const std::bad_alloc &) {
        picture.pixels.clear();
        picture.valid = false;
        return false;
    }
    return true;
}

costume_data_result decode_costume_data(const unsigned char *data, std::size_t size, std::size_t block,
                                        const costume_limits &limits)
{
    if (!block_has_tag(data, size, block, "COST"))
        return refused("This is not a valid costume file");
    const block_view cost{data + block, block_extent(data, size, block)};

    costume_data_result result;
    costume_data &c = result.value;
    c.block = cost.data;
    c.block_size = cost.size;

    const bool dott = cost.has(12, 2) && cost.u8(12) == 'C' && cost.u8(13) == 'O';
    c.mode = dott ? MODE_DOTT : MODE_MI2;
    c.offset_base = dott ? 8 : 2;
    const std::size_t header = dott ? 14 : 8;
    if (!cost.has(header, 2))
        return refused("The costume block is damaged");
    c.format = cost.u8(header + 1);
    c.color_count = (c.format & 1) ? 32 : 16;
    const std::size_t table_list = header + 4 + std::size_t(c.color_count);
    if (!cost.has(table_list, 2 * max_tables))
        return refused("The costume block is damaged");
    for (int m = 0; m < c.color_count; ++m)
        c.color_map[std::size_t(m)] = cost.u8(header + 2 + std::size_t(m));
    c.command_stored = cost.u16(header + 2 + std::size_t(c.color_count));

    // The animation records' table: H + 1 stored offsets after the tables.
    const std::size_t records = table_list + 2 * max_tables;
    const std::size_t record_count = std::size_t(cost.u8(header)) + 1;
    for (std::size_t r = 0; r < record_count && cost.has(records + 2 * r, 2); ++r)
        c.record_table.push_back(cost.u16(records + 2 * r));
    if (c.record_table.size() < record_count)
        c.animation_error = "the table of animation records runs past the end of the costume block";

    std::array<std::uint16_t, max_tables> table_offsets{};
    for (int j = 0; j < max_tables; ++j) {
        c.table_stored[std::size_t(j)] = cost.u16(table_list + 2 * std::size_t(j));
        table_offsets[std::size_t(j)] = std::uint16_t(c.offset_of(c.table_stored[std::size_t(j)]));
    }

    std::vector<std::uint16_t> offsets;
    for (int j = 0; j < max_tables; ++j) {
        costume_table &table = c.tables[std::size_t(j)];
        table.picture.fill(-1);
        int count = 0;
        // Compilers and editors store 0 for a limb they leave out; read as an
        // offset it would start the list inside the costume's own header.
        const bool no_list = c.table_stored[std::size_t(j)] == 0;
        if (!no_list && j + 1 < max_tables && table_offsets[std::size_t(j)] < table_offsets[std::size_t(j) + 1])
            count = (table_offsets[std::size_t(j) + 1] - table_offsets[std::size_t(j)]) / 2;
        // A table has 256 slots; offsets far apart would name more.
        table.image_count = std::min(count, max_images);
        for (int i = 0; i < table.image_count; ++i) {
            const std::size_t entry = std::size_t(table_offsets[std::size_t(j)]) + 2 * std::size_t(i);
            // An entry past the end of the block is an empty slot.
            if (!cost.has(entry, 2))
                continue;
            const std::size_t offset = c.offset_of(cost.u16(entry));
            if (offset > std::size_t(c.offset_base)) {
                table.image_offsets[std::size_t(i)] = std::uint16_t(offset);
                offsets.push_back(std::uint16_t(offset));
            }
        }
    }

    // Every slot that names the same offset shows the same bytes: each
    // distinct picture is read once, and all of them together are weighed
    // before any pixel is decoded.
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    c.pictures.resize(offsets.size());
    std::vector<bool> to_decode(offsets.size());
    std::uint64_t total_bytes = 0;
    for (std::size_t p = 0; p < offsets.size(); ++p) {
        to_decode[p] = read_header(cost, offsets[p], c.pictures[p]);
        if (to_decode[p])
            total_bytes += weight(c.pictures[p], limits);
    }
    for (costume_table &table : c.tables)
        for (int i = 0; i < table.image_count; ++i) {
            const std::uint16_t offset = table.image_offsets[std::size_t(i)];
            if (offset == 0)
                continue;
            table.picture[std::size_t(i)] =
                int(std::lower_bound(offsets.begin(), offsets.end(), offset) - offsets.begin());
        }
    // A refused costume keeps its tables and picture headers in the value,
    // for a caller that shows what it can; none of its pixels are decoded.
    if (total_bytes > limits.max_bytes) {
        constexpr std::uint64_t mb = 1 << 20;
        char message[160];
        std::snprintf(message, sizeof message,
                      "This costume is too large: its pictures would take %llu MB, at most %llu MB are allowed",
                      static_cast<unsigned long long>((total_bytes + mb - 1) / mb),
                      static_cast<unsigned long long>(limits.max_bytes / mb));
        result.error = message;
        return result;
    }
    try {
        for (std::size_t p = 0; p < offsets.size(); ++p)
            if (to_decode[p])
                decode_pixels(cost, c.pictures[p], c.color_count);
    } catch (const std::bad_alloc &) {
        return refused("Not enough memory");
    }
    return result;
}
