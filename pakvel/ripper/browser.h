// The costume browser: one picture at a time, keys to move through costumes,
// tables and pictures, PCX saving.
#pragma once

#include <allegro.h>

#include "browser_state.h"
#include "picture_names.h"
#include "ripper_state.h"

#include <string>

// The user interface over a loaded file; on Esc it frees the costume and
// the file_buffer. False after a reported error.
bool browse_costumes(ripper_state &ripper);

// What a key asks of the browser beyond moving through the costume.
// animation_key: a key the animation view handles itself.
enum class browser_action {
    none,
    leave,
    save_image,
    save_table,
    save_costume,
    toggle_animation,
    next_palette,
    animation_key
};

// -1 when there is none.
int first_table_with_images(const ripper_state &ripper);
int first_valid_image(const ripper_state &ripper, int table);
int next_valid_image(const ripper_state &ripper, int table, int image);
int previous_valid_image(const ripper_state &ripper, int table, int image);
// step +1 or -1; passes over tables without a valid image
int neighbour_table(const ripper_state &ripper, int table, int step);

// Decodes the current costume, passing over costumes without images in the
// direction of travel. False after a reported error.
bool load_current_costume(ripper_state &ripper, browser_state &state);

// Applies one key (Allegro scan code) to the state.
browser_action apply_key(const ripper_state &ripper, browser_state &state, int scancode);

// P: colours the current costume with the next room palette of the file
// (own room first, then the others round) and makes its pictures again in
// those colours. False after a reported error.
bool show_next_palette(ripper_state &ripper, browser_state &state);
// The line naming the palette in use, as the views show it.
std::string shown_palette_text(const ripper_state &ripper, const browser_state &state);

// Composes the view of the current image on a 320x200 bitmap.
void compose_view(const ripper_state &ripper, BITMAP *target, const browser_state &state);

// PCX saving into the current directory. False when a file could not be
// written; `failed` then names it and nothing after it was written.
std::string pcx_file_name(int costume, int table, int image);
bool save_image_pcx(const ripper_state &ripper, int costume, int table, int image, std::string &failed);
bool save_table_pcx(const ripper_state &ripper, int costume, int table, std::string &failed);
bool save_costume_pcx(const ripper_state &ripper, int costume, std::string &failed);
