// The ripper's decoded costume: the palette, the costume's tables and one
// Allegro bitmap per distinct picture, made from the pure decoder's colour
// numbers. One costume at a time; each decode replaces the one before.
#pragma once

#include <allegro.h>

#include "costume_data.h"
#include "palette.h"

#include <cstddef>
#include <cstdint>

struct table_record {
    std::int16_t image_count = 0;
    std::uint16_t image_offsets[max_images] = {};   // byte offsets from the block start, 0 = empty slot
};

struct image_record {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::int16_t x = 0;
    std::int16_t y = 0;
    // Every slot that names the same picture points at the same bitmap. The
    // costume owns its bitmaps: destroy_costume_bitmaps frees each one once,
    // so nobody else may destroy it.
    BITMAP *bitmap = nullptr;
    bool valid = false;
};

extern rgb8 costume_palette[256];
extern int costume_mode;
extern int offset_base;
extern int color_count;
extern std::uint8_t costume_color_map[32];   // Allegro owns the name color_map
extern table_record tables[max_tables];
extern image_record images[max_tables][max_images];

// What the pixels of the decoded bitmaps hold.
enum class costume_pixels {
    // the palette colours, made with makecol in the current depth
    screen_colors,
    // 8-bit bitmaps of the costume's colour numbers (0 to 15 or 31), which
    // tell colour 0 apart from any colour of the same RGB
    color_numbers,
};

// Both read file_buffer and report through fatal_error.
bool decode_palette(std::size_t block);
// Decodes each distinct picture once; slots naming the same offset share it.
// The bitmaps of the distinct pictures together, in the depth they are made
// in, stay within max_costume_bitmap_bytes.
bool decode_costume(std::size_t block, costume_pixels kind = costume_pixels::screen_colors);
// Frees the decoded costume's bitmaps and empties every image record.
void destroy_costume_bitmaps();

// The screen colour (makecol, current depth) of the decoded costume's
// colour number m, in the palette it is shown in; m below color_count.
int costume_screen_color(int m);
// The row of swatches, one per colour of the decoded costume, that the
// views show below the picture.
void draw_color_swatches(BITMAP *target);

// The last costume decode_costume decoded, as the pure value (its pictures'
// colour numbers, its animation data); empty before the first.
const costume_data &decoded_costume();
