// The costume and palette decoder.
#include "pakvel.h"

rgb8 costume_palette[256];
int costume_mode = MODE_MI2;
int offset_base = 2;
int color_count = 16;
std::uint8_t costume_color_map[32];
table_record tables[max_tables];
image_record images[max_tables][max_images];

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
    (void)block;
    return true; // placeholder until the decoder is built
}

bool decode_costume(std::size_t block)
{
    (void)block;
    return true; // placeholder until the decoder is built
}
