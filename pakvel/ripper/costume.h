// The ripper's decoded costume: the palette, the costume's tables and one
// Allegro bitmap per distinct picture, made from the pure decoder's colour
// numbers. One costume at a time; each decode replaces the one before.
#pragma once

#include <allegro.h>

#include "costume_data.h"
#include "palette.h"
#include "ripper_state.h"

#include <cstddef>
#include <cstdint>

// What the pixels of the decoded bitmaps hold.
enum class costume_pixels {
    // the palette colours, made with makecol in the current depth
    screen_colors,
    // 8-bit bitmaps of the costume's colour numbers (0 to 15 or 31), which
    // tell colour 0 apart from any colour of the same RGB
    color_numbers,
};

// Both read the file_buffer and fill the ripper's palette and costume; the
// error says why they could not.
outcome<done> decode_palette(ripper_state &ripper, std::size_t block);
// Decodes each distinct picture once; slots naming the same offset share it.
// The bitmaps of the distinct pictures together, in the depth they are made
// in, stay within max_costume_bitmap_bytes.
outcome<done> decode_costume(ripper_state &ripper, std::size_t block,
                             costume_pixels kind = costume_pixels::screen_colors);
// Frees the decoded costume's bitmaps and empties every image record.
void destroy_costume_bitmaps(ripper_state &ripper);

// The screen colour (makecol, current depth) of the decoded costume's
// colour number m, in the palette it is shown in; m below color_count.
int costume_screen_color(const ripper_state &ripper, int m);
// The row of swatches, one per colour of the decoded costume, that the
// views show below the picture.
void draw_color_swatches(const ripper_state &ripper, BITMAP *target);

// The last costume decode_costume decoded, as the pure value (its pictures'
// colour numbers, its animation data); empty before the first.
const costume_data &decoded_costume(const ripper_state &ripper);
