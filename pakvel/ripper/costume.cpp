// The ripper's decoded costume: the pure decoder's value turned into one
// Allegro bitmap per distinct picture, in the screen's depth or as colour
// numbers, and the tables the browser reads.
#include "costume.h"

#include <cstring>
#include <vector>

namespace {

int bitmap_depth(costume_pixels kind)
{
    return kind == costume_pixels::color_numbers ? 8 : get_color_depth();
}

void reset_costume_state(ripper_state &ripper)
{
    destroy_costume_bitmaps(ripper);
    for (auto &table : ripper.tables)
        table = table_record{};
    for (auto &table : ripper.images)
        for (auto &img : table)
            img = image_record{};
}

// Writes pixel values straight into the rows of a memory bitmap, which
// Allegro allows; a pixel then costs a store instead of a call.
template <int Bytes>
void put_row(unsigned char *at, const std::uint8_t *numbers, int width, const int (&colors)[32])
{
    for (int x = 0; x < width; ++x, at += Bytes) {
        const int color = colors[numbers[x]];
        if constexpr (Bytes == 4) {
            const std::uint32_t v = std::uint32_t(color);
            std::memcpy(at, &v, 4);
        } else if constexpr (Bytes == 3) {
            at[0] = std::uint8_t(color);
            at[1] = std::uint8_t(color >> 8);
            at[2] = std::uint8_t(color >> 16);
        } else {
            const std::uint16_t v = std::uint16_t(color);
            std::memcpy(at, &v, 2);
        }
    }
}

// Paints the picture's colour numbers into bmp: as they are, or as the
// screen colours of the costume's palette entries.
void paint(const ripper_state &ripper, BITMAP *bmp, const costume_picture &pic, costume_pixels kind)
{
    if (kind == costume_pixels::color_numbers) {
        for (int y = 0; y < pic.height; ++y)
            std::memcpy(bmp->line[y], pic.pixels.data() + std::size_t(y) * pic.width, pic.width);
        return;
    }
    // The colours of this costume, made once in the current depth.
    int colors[32] = {};
    for (int m = 0; m < ripper.color_count; ++m)
        colors[m] = costume_screen_color(ripper, m);
    const int depth = bitmap_color_depth(bmp);
    for (int y = 0; y < pic.height; ++y) {
        const std::uint8_t *numbers = pic.pixels.data() + std::size_t(y) * pic.width;
        if (is_memory_bitmap(bmp) && depth == 32)
            put_row<4>(bmp->line[y], numbers, pic.width, colors);
        else if (is_memory_bitmap(bmp) && depth == 24)
            put_row<3>(bmp->line[y], numbers, pic.width, colors);
        else if (is_memory_bitmap(bmp) && (depth == 16 || depth == 15))
            put_row<2>(bmp->line[y], numbers, pic.width, colors);
        else
            for (int x = 0; x < pic.width; ++x)
                putpixel(bmp, x, y, colors[numbers[x]]);
    }
}

}   // namespace

ripper_state::~ripper_state()
{
    destroy_costume_bitmaps(*this);
}

void destroy_costume_bitmaps(ripper_state &ripper)
{
    for (BITMAP *bmp : ripper.costume_bitmaps)
        destroy_bitmap(bmp);
    ripper.costume_bitmaps.clear();
    for (auto &table : ripper.images)
        for (auto &img : table) {
            img.bitmap = nullptr;
            img.valid = false;
        }
}

const costume_data &decoded_costume(const ripper_state &ripper)
{
    return ripper.current_costume;
}

outcome<done> decode_palette(ripper_state &ripper, std::size_t block)
{
    if (block == no_block)
        return {};
    const palette_result palette = decode_palette_block(ripper.file_buffer.get(), ripper.file_buffer_size, block);
    if (!palette.ok())
        return {{}, palette.error};
    for (std::size_t i = 0; i < palette.value.size(); ++i)
        ripper.costume_palette[i] = palette.value[i];
    return {};
}

outcome<done> decode_costume(ripper_state &ripper, std::size_t block, costume_pixels kind)
{
    reset_costume_state(ripper);
    ripper.current_costume = costume_data{};
    const int depth = bitmap_depth(kind);
    costume_limits limits;
    limits.bytes_per_pixel = unsigned(depth + 7) / 8;
    costume_data_result decoded = decode_costume_data(ripper.file_buffer.get(), ripper.file_buffer_size, block, limits);
    const costume_data &c = decoded.value;
    ripper.costume_mode = c.mode;
    ripper.offset_base = c.offset_base;
    ripper.color_count = c.color_count;
    for (int m = 0; m < c.color_count; ++m)
        ripper.costume_color_map[m] = c.color_map[std::size_t(m)];
    for (int j = 0; j < max_tables; ++j) {
        const costume_table &table = c.tables[std::size_t(j)];
        ripper.tables[j].image_count = std::int16_t(table.image_count);
        for (int i = 0; i < table.image_count; ++i)
            ripper.tables[j].image_offsets[i] = table.image_offsets[std::size_t(i)];
    }
    if (!decoded.ok())
        return {{}, decoded.error};

    std::vector<BITMAP *> bitmap_of(c.pictures.size(), nullptr);
    for (std::size_t p = 0; p < c.pictures.size(); ++p) {
        const costume_picture &pic = c.pictures[p];
        if (!pic.valid)
            continue;
        BITMAP *bmp = create_bitmap_ex(depth, pic.width, pic.height);
        if (!bmp)
            return {{}, "Not enough memory"};
        ripper.costume_bitmaps.push_back(bmp);
        paint(ripper, bmp, pic, kind);
        bitmap_of[p] = bmp;
    }

    for (int j = 0; j < max_tables; ++j) {
        const costume_table &table = c.tables[std::size_t(j)];
        for (int i = 0; i < table.image_count; ++i) {
            const int p = table.picture[std::size_t(i)];
            if (p < 0)
                continue;
            const costume_picture &pic = c.pictures[std::size_t(p)];
            ripper.images[j][i] =
                image_record{pic.width, pic.height, pic.x, pic.y, bitmap_of[std::size_t(p)], pic.valid};
        }
    }
    ripper.current_costume = std::move(decoded.value);
    return {};
}

int costume_screen_color(const ripper_state &ripper, int m)
{
    const rgb8 &c = ripper.costume_palette[ripper.costume_color_map[m]];
    return makecol(c.r, c.g, c.b);
}

void draw_color_swatches(const ripper_state &ripper, BITMAP *target)
{
    for (int m = 0; m < ripper.color_count; ++m)
        rectfill(target, 8 + 8 * m, 180, 16 + 8 * m, 188, costume_screen_color(ripper, m));
}
