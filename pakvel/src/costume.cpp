// The costume and palette decoder.
//
// Every read goes through the block's extent: the size in its header,
// clamped to the file buffer. Damaged image data never crashes the ripper:
// an image whose header or pixels run past the extent is simply not valid,
// like an image of width or height 0.
#include "pakvel.h"

#include <climits>

rgb8 costume_palette[256];
int costume_mode = MODE_MI2;
int offset_base = 2;
int color_count = 16;
std::uint8_t costume_color_map[32];
table_record tables[max_tables];
image_record images[max_tables][max_images];

namespace {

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

// Paints the run-length pixels that start at `pos` into bmp, column by column.
// False when the data ends before every pixel is painted.
bool decode_pixels(const block_view &cost, std::size_t pos, BITMAP *bmp, unsigned width, unsigned height)
{
    const std::uint64_t total = std::uint64_t(width) * height;
    const unsigned color_shift = color_count == 32 ? 3 : 4;
    const unsigned length_mask = color_count == 32 ? 0x07 : 0x0F;

    // The colours of this costume, made once in the current depth.
    int colors[32];
    for (int m = 0; m < color_count; ++m) {
        const rgb8 &c = costume_palette[costume_color_map[m]];
        colors[m] = makecol(c.r, c.g, c.b);
    }

    std::uint64_t k = 0;
    while (k < total) {
        if (!cost.has(pos, 1))
            return false;
        const unsigned code = cost.u8(pos++);
        const int color = colors[code >> color_shift];
        unsigned run = code & length_mask;
        if (run == 0) {
            if (!cost.has(pos, 1))
                return false;
            run = cost.u8(pos++);
        }
        for (unsigned i = 0; i < run && k < total; ++i, ++k)
            putpixel(bmp, int(k / height), int(k % height), color);
    }
    return true;
}

// Reads one image's header and pixels; leaves the record not valid when the
// image is empty or damaged. False only when memory runs out.
bool decode_image(const block_view &cost, std::size_t offset, image_record &img)
{
    if (offset == 0 || !cost.has(offset, image_header_size))
        return true;
    img.width = cost.u16(offset);
    img.height = cost.u16(offset + 2);
    img.x = std::int16_t(cost.u16(offset + 4));
    img.y = std::int16_t(cost.u16(offset + 6));
    if (img.width == 0 || img.height == 0)
        return true;

    // Refuse sizes the remaining data cannot fill, or that the bitmap's own
    // size arithmetic (width * height * bytes per pixel in an int) cannot hold.
    const std::size_t data_start = offset + image_header_size;
    const std::uint64_t pixels = std::uint64_t(img.width) * img.height;
    if (pixels > max_pixels_per_byte * (cost.size - data_start))
        return true;
    if (pixels * 4 > std::uint64_t(INT_MAX))
        return true;

    BITMAP *bmp = create_bitmap(img.width, img.height);
    if (!bmp) {
        fatal_error("Not enough memory\n");
        return false;
    }
    clear_bitmap(bmp);
    if (!decode_pixels(cost, data_start, bmp, img.width, img.height)) {
        destroy_bitmap(bmp);
        return true;
    }
    img.bitmap = bmp;
    img.valid = true;
    return true;
}

} // namespace

void destroy_costume_bitmaps()
{
    for (auto &table : images)
        for (auto &img : table) {
            if (img.bitmap)
                destroy_bitmap(img.bitmap);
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

bool decode_costume(std::size_t block)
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

    for (int j = 0; j < max_tables; ++j)
        for (int i = 0; i < tables[j].image_count; ++i)
            if (!decode_image(cost, tables[j].image_offsets[i], images[j][i]))
                return false;
    return true;
}
