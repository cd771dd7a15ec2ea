// The costume browser: one picture at a time, keys to move through costumes,
// tables and pictures, PCX saving.
#pragma once

#include <allegro.h>

#include "browse_state.h"
#include "picture_names.h"
#include "ripper_state.h"

#include <string>

// The user interface over a loaded file; on Esc it frees the costume and
// the file_buffer. The error says why it had to stop.
outcome<done> browse_costumes(ripper_state &ripper);

// The browser's key for an Allegro scan code.
browse_key browse_key_of(int scancode);

// Decodes the current costume (its palette and bitmaps too), passing over
// costumes without images in the direction of travel.
outcome<done> load_current_costume(ripper_state &ripper, browser_state &state);

// P: colours the current costume with the next room palette of the file
// (own room first, then the others round) and makes its pictures again in
// those colours.
outcome<done> show_next_palette(ripper_state &ripper, browser_state &state);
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
