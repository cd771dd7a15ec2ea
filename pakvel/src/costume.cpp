// The costume and palette decoder.
//
// Every read goes through the block's extent: the size in its header,
// clamped to the file buffer. Damaged image data never crashes the ripper:
// an image whose header or pixels run past the extent is simply not valid,
// like an image of width or height 0.
//
// What one costume may cost is bounded: a picture is decoded once however
// many slots name it, the bitmaps of the distinct pictures together stay
// within max_costume_bitmap_bytes, and no picture reads more than four bytes
// of run data per pixel.
#include "pakvel.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

rgb8 costume_palette[256];
int costume_mode = MODE_MI2;
int offset_base = 2;
int color_count = 16;
std::uint8_t costume_color_map[32];
table_record tables[max_tables];
image_record images[max_tables][max_images];

namespace {

// The decoded costume's bitmaps, one per distinct picture. The image records
// only point into this list, so each bitmap is destroyed exactly once.
std::vector<BITMAP *> costume_bitmaps;

constexpr std::size_t block_header_size = 8;
constexpr std::size_t image_header_size = 12;
constexpr std::size_t palette_bytes = 256 * 3;

// A pixel run packs at most 255 pixels into 2 bytes, so no image can hold
// more pixels than this many per byte of run data.
constexpr std::uint64_t max_pixels_per_byte = 128;

// Bytes of the block at `block` that may be read: its header size, cut at the
// end of the file buffer. 0 when the block header itself is not in the buffer.
std::size_t block_extent(std::size_t block)
{
    if (!file_buffer || block >= file_buffer_size || file_buffer_size - block < block_header_size)
        return 0;
    std::size_t size = read_be32(file_buffer + block + 4);
    std::size_t available = file_buffer_size - block;
    return size < available ? size : available;
}

bool has_tag(std::size_t block, const char *tag)
{
    if (!file_buffer || block >= file_buffer_size || file_buffer_size - block < 4)
        return false;
    return tag_is(file_buffer + block, tag);
}

// Little-endian reads inside one block; the caller checks the range first.
struct block_view {
    const unsigned char *data;
    std::size_t size;

    bool has(std::size_t offset, std::size_t count) const
    {
        return offset <= size && count <= size - offset;
    }
    std::uint8_t u8(std::size_t offset) const { return data[offset]; }
    std::uint16_t u16(std::size_t offset) const
    {
        return std::uint16_t(data[offset] | (data[offset + 1] << 8));
    }
};

int bitmap_depth(costume_pixels kind)
{
    return kind == costume_pixels::color_numbers ? 8 : get_color_depth();
}

void reset_costume_state()
{
    destroy_costume_bitmaps();
    for (auto &table : tables) {
        table.image_count = 0;
        for (auto &offset : table.image_offsets)
            offset = 0;
    }
    for (auto &table : images)
        for (auto &img : table)
            img = image_record{};
}

// Writes pixel values straight into the rows of a memory bitmap, which
// Allegro allows; a run then costs a store per pixel instead of a call.
template <int Bytes>
struct row_writer {
    static void put(BITMAP *bmp, unsigned x, unsigned y, int color)
    {
        unsigned char *at = bmp->line[y] + std::size_t(x) * Bytes;
        if constexpr (Bytes == 4) {
            const std::uint32_t v = std::uint32_t(color);
            std::memcpy(at, &v, 4);
        } else if constexpr (Bytes == 1) {
            *at = std::uint8_t(color);
        } else if constexpr (Bytes == 3) {
            at[0] = std::uint8_t(color);
            at[1] = std::uint8_t(color >> 8);
            at[2] = std::uint8_t(color >> 16);
        } else {
            const std::uint16_t v = std::uint16_t(color);
            std::memcpy(at, &v, 2);
        }
    }
};

// Any other kind of bitmap goes through Allegro's own call.
struct call_writer {
    static void put(BITMAP *bmp, unsigned x, unsigned y, int color) { putpixel(bmp, int(x), int(y), color); }
};

// Paints the run-length pixels that start at `pos` into bmp, column by column:
// pixel k lies in column k / height, row k % height.
// False when the data ends before every pixel is painted.
template <typename Writer>
bool decode_pixels_with(const block_view &cost, std::size_t pos, BITMAP *bmp, unsigned width, unsigned height,
                        costume_pixels kind)
{
    const std::uint64_t total = std::uint64_t(width) * height;
    const unsigned color_shift = color_count == 32 ? 3 : 4;
    const unsigned length_mask = color_count == 32 ? 0x07 : 0x0F;

    // The colours of this costume, made once in the current depth, or the
    // costume's colour numbers themselves.
    int colors[32];
    for (int m = 0; m < color_count; ++m) {
        const rgb8 &c = costume_palette[costume_color_map[m]];
        colors[m] = kind == costume_pixels::color_numbers ? m : makecol(c.r, c.g, c.b);
    }

    // Local copies: the pixel stores may alias anything the compiler cannot
    // see, and would otherwise make it load these again after every pixel.
    const unsigned char *const data = cost.data;
    const std::size_t size = cost.size;

    std::uint64_t left = total;   // pixels still to paint
    std::uint64_t empty_runs = 0;
    unsigned x = 0, y = 0;        // where the next pixel lies
    while (left > 0) {
        if (pos >= size)
            return false;
        const unsigned code = data[pos++];
        const int color = colors[code >> color_shift];
        unsigned run = code & length_mask;
        if (run == 0) {
            if (pos >= size)
                return false;
            run = data[pos++];
            // No encoder writes a run that paints nothing, so a picture with
            // more of them than pixels is damaged. Stopping there keeps every
            // picture's reading within four bytes per pixel, also when
            // thousands of pictures share one long stream of them.
            if (run == 0 && ++empty_runs > total)
                return false;
        }
        // Pixels of the last run beyond the picture are dropped.
        if (run > left)
            run = unsigned(left);
        left -= run;
        // A run goes down the column and on at the top of the next one.
        while (run > 0) {
            const unsigned n = run < height - y ? run : height - y;
            for (unsigned i = 0; i < n; ++i)
                Writer::put(bmp, x, y + i, color);
            run -= n;
            y += n;
            if (y == height) {
                y = 0;
                ++x;
            }
        }
    }
    return true;
}

bool decode_pixels(const block_view &cost, std::size_t pos, BITMAP *bmp, unsigned width, unsigned height,
                   costume_pixels kind)
{
    if (is_memory_bitmap(bmp)) {
        switch (bitmap_color_depth(bmp)) {
        case 32: return decode_pixels_with<row_writer<4>>(cost, pos, bmp, width, height, kind);
        case 24: return decode_pixels_with<row_writer<3>>(cost, pos, bmp, width, height, kind);
        case 16:
        case 15: return decode_pixels_with<row_writer<2>>(cost, pos, bmp, width, height, kind);
        case 8: return decode_pixels_with<row_writer<1>>(cost, pos, bmp, width, height, kind);
        default: break;
        }
    }
    return decode_pixels_with<call_writer>(cost, pos, bmp, width, height, kind);
}

// One distinct picture of the costume: its record as every slot naming it
// gets it, and where its run data starts when a bitmap is to be made for it.
struct picture {
    std::uint16_t offset = 0;
    image_record record;
    std::size_t data_start = 0;
    bool to_make = false;

    std::uint64_t pixels() const { return std::uint64_t(record.width) * record.height; }

    // What Allegro allocates for its bitmap: the pixels and a row pointer per row.
    std::uint64_t bitmap_bytes(int depth) const
    {
        const std::uint64_t bytes_per_pixel = std::uint64_t(depth + 7) / 8;
        return std::uint64_t(record.height) *
               (std::uint64_t(record.width) * bytes_per_pixel + sizeof(unsigned char *));
    }
};

// Reads a picture's header and decides whether it gets a bitmap: not when it
// is empty, or when its header or the pixels it claims cannot be in the block.
picture read_picture(const block_view &cost, std::uint16_t offset)
{
    picture pic;
    pic.offset = offset;
    image_record &img = pic.record;
    if (offset == 0 || !cost.has(offset, image_header_size))
        return pic;
    img.width = cost.u16(offset);
    img.height = cost.u16(offset + 2);
    img.x = std::int16_t(cost.u16(offset + 4));
    img.y = std::int16_t(cost.u16(offset + 6));
    if (img.width == 0 || img.height == 0)
        return pic;

    // Refuse sizes the remaining data cannot fill, or that the bitmap's own
    // size arithmetic (width * height * bytes per pixel in an int) cannot hold.
    pic.data_start = offset + image_header_size;
    if (pic.pixels() > max_pixels_per_byte * (cost.size - pic.data_start))
        return pic;
    if (pic.pixels() * 4 > std::uint64_t(INT_MAX))
        return pic;
    pic.to_make = true;
    return pic;
}

// Makes and paints the picture's bitmap; leaves it not valid when its run
// data is damaged. False only when memory runs out.
bool make_picture(const block_view &cost, picture &pic, costume_pixels kind)
{
    image_record &img = pic.record;
    BITMAP *bmp = create_bitmap_ex(bitmap_depth(kind), img.width, img.height);
    if (!bmp) {
        fatal_error("Not enough memory\n");
        return false;
    }
    // No clear_bitmap first: a picture whose data ends early is destroyed,
    // and any other has every pixel painted exactly once.
    if (!decode_pixels(cost, pic.data_start, bmp, img.width, img.height, kind)) {
        destroy_bitmap(bmp);
        return true;
    }
    costume_bitmaps.push_back(bmp);
    img.bitmap = bmp;
    img.valid = true;
    return true;
}

} // namespace

void destroy_costume_bitmaps()
{
    for (BITMAP *bmp : costume_bitmaps)
        destroy_bitmap(bmp);
    costume_bitmaps.clear();
    for (auto &table : images)
        for (auto &img : table) {
            img.bitmap = nullptr;
            img.valid = false;
        }
}

bool decode_palette(std::size_t block)
{
    if (block == no_block)
        return true;
    if (!has_tag(block, "CLUT") && !has_tag(block, "APAL")) {
        fatal_error("The file has an invalid palette block\n");
        return false;
    }
    const std::size_t extent = block_extent(block);
    if (extent < block_header_size + palette_bytes) {
        fatal_error("The file has an invalid palette block\n");
        return false;
    }
    const unsigned char *p = file_buffer + block + block_header_size;
    for (auto &entry : costume_palette) {
        entry.r = p[0];
        entry.g = p[1];
        entry.b = p[2];
        p += 3;
    }
    return true;
}

bool decode_costume(std::size_t block, costume_pixels kind)
{
    reset_costume_state();
    if (!has_tag(block, "COST")) {
        fatal_error("This is not a valid costume file\n");
        return false;
    }
    const block_view cost{file_buffer + block, block_extent(block)};

    const bool dott = cost.has(12, 2) && cost.u8(12) == 'C' && cost.u8(13) == 'O';
    costume_mode = dott ? MODE_DOTT : MODE_MI2;
    offset_base = dott ? 8 : 2;
    const std::size_t header = dott ? 14 : 8;

    if (!cost.has(header, 2)) {
        fatal_error("The costume block is damaged\n");
        return false;
    }
    color_count = (cost.u8(header + 1) & 1) ? 32 : 16;
    const std::size_t table_list = header + 4 + std::size_t(color_count);
    if (!cost.has(table_list, 2 * max_tables)) {
        fatal_error("The costume block is damaged\n");
        return false;
    }
    for (int m = 0; m < color_count; ++m)
        costume_color_map[m] = cost.u8(header + 2 + m);

    auto to_offset = [](std::uint16_t stored) {
        return std::uint16_t((stored + offset_base) % 65536);
    };
    std::uint16_t table_offsets[max_tables];
    for (int j = 0; j < max_tables; ++j)
        table_offsets[j] = to_offset(cost.u16(table_list + 2 * j));

    for (int j = 0; j < max_tables; ++j) {
        table_record &table = tables[j];
        int count = 0;
        if (j + 1 < max_tables && table_offsets[j] < table_offsets[j + 1])
            count = (table_offsets[j + 1] - table_offsets[j]) / 2;
        // A table has 256 slots; offsets far apart would name more.
        if (count > max_images)
            count = max_images;
        table.image_count = std::int16_t(count);
        for (int i = 0; i < count; ++i) {
            const std::size_t entry = std::size_t(table_offsets[j]) + 2 * std::size_t(i);
            // An entry past the end of the block is an empty slot.
            if (!cost.has(entry, 2))
                continue;
            const std::uint16_t stored = cost.u16(entry);
            const std::uint16_t offset = to_offset(stored);
            table.image_offsets[i] = offset > offset_base ? offset : 0;
        }
    }

    // Every slot that names the same offset shows the same bytes: each
    // distinct picture is read once, and all of them together are weighed
    // before any bitmap is made.
    std::vector<std::uint16_t> offsets;
    for (int j = 0; j < max_tables; ++j)
        for (int i = 0; i < tables[j].image_count; ++i)
            if (tables[j].image_offsets[i] != 0)
                offsets.push_back(tables[j].image_offsets[i]);
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());

    std::vector<picture> pictures;
    pictures.reserve(offsets.size());
    std::uint64_t total_bytes = 0;
    const int depth = bitmap_depth(kind);
    for (std::uint16_t offset : offsets) {
        pictures.push_back(read_picture(cost, offset));
        if (pictures.back().to_make)
            total_bytes += pictures.back().bitmap_bytes(depth);
    }
    if (total_bytes > max_costume_bitmap_bytes) {
        constexpr std::uint64_t mb = 1 << 20;
        char message[160];
        std::snprintf(message, sizeof message,
                      "This costume is too large: its pictures would take %llu MB, at most %llu MB are allowed\n",
                      static_cast<unsigned long long>((total_bytes + mb - 1) / mb),
                      static_cast<unsigned long long>(max_costume_bitmap_bytes / mb));
        fatal_error(message);
        return false;
    }
    for (picture &pic : pictures)
        if (pic.to_make && !make_picture(cost, pic, kind))
            return false;

    for (int j = 0; j < max_tables; ++j)
        for (int i = 0; i < tables[j].image_count; ++i) {
            const std::uint16_t offset = tables[j].image_offsets[i];
            if (offset == 0)
                continue;
            const auto at = std::lower_bound(pictures.begin(), pictures.end(), offset,
                                             [](const picture &p, std::uint16_t o) { return p.offset < o; });
            images[j][i] = at->record;
        }
    return true;
}
