// manifest.json of pakvel-export: every costume's colours and sheet, every
// picture's numbers and place on its sheet. Written straight to text in
// the layout of a JSON pretty-printer with an indent of two: tens of
// thousands of pictures would otherwise cost a quarter of the export in
// building and printing a document tree.
#pragma once

#include "palette.h"
#include "picture_names.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct manifest_font;   // font_export.h

// One animation record as the export wrote it: its sheet, GIF and sprite
// sheet description are named after the costume and the record.
struct manifest_animation {
    int record = 0, chore = 0;
    int direction = 0;   // 0 west, 1 east, 2 south, 3 north
    bool mirrored = false;
    int frames = 0;
    int loop_start = -1;   // none: the frames hit the cap before repeating
    int frame_width = 0, frame_height = 0;
    int anchor_x = 0, anchor_y = 0;   // from the frame's top-left corner
    int frame_ms = 0;
};

// A record that could not be played or written, and why; a record of -1:
// the costume's table of records itself is damaged.
struct manifest_animation_error {
    int record = -1;
    std::string error;
};

struct manifest_costume {
    int costume = 0;
    bool decoded = false;   // false: refused, only its number and `error`
    std::string error;   // why it or its sheet was refused; empty: nothing was
    const char *mode = "";
    int colors = 0;
    std::vector<rgb8> palette;
    std::size_t images = 0;
    std::optional<std::string> sheet;   // the sheet's file, when written
    std::uint64_t sheet_width = 0, sheet_height = 0;
    std::optional<std::vector<manifest_animation>> animations;   // none: left out of the export
    std::vector<manifest_animation_error> animation_errors;
};

struct manifest_image {
    int costume = 0, table = 0, image = 0;
    int width = 0, height = 0, x = 0, y = 0;
    const char *mode = "";
    int colors = 0;
    int sheet_x = 0, sheet_y = 0;
};

// One object picture of a room as the export wrote it.
struct manifest_room_object {
    int id = 0, state = 0;
    int x = 0, y = 0, width = 0, height = 0;
    std::string file;
};

struct manifest_room {
    int number = 0;
    bool decoded = false;   // false: refused, only its number and `error`
    std::string error;
    int width = 0, height = 0;
    std::vector<int> codecs;
    int transparent = -1;   // the TRNS colour, -1: none
    std::optional<std::string> background;   // its file, when written
    std::vector<manifest_room_object> objects;   // those written
};

// The whole file, ending in a newline. Text that is not UTF-8 (a file name,
// a decoder's message) has its bad bytes replaced, as JSON must be UTF-8.
// Without `rooms` the manifest has no "rooms" key, as before rooms were exported;
// without `fonts`, no "fonts" key (font_export.h).
std::string manifest_text(const std::string &lec_name, int costumes_in_file,
                          const std::vector<manifest_costume> &costumes, const std::vector<manifest_image> &image_list,
                          const std::vector<manifest_room> *rooms = nullptr,
                          const std::vector<manifest_font> *fonts = nullptr);

// The names the export writes under.
std::string sheet_file_name(int costume);
// r<room>_background.png and r<room>_o<object>_s<state>.png.
std::string room_background_file_name(int room);
std::string room_object_file_name(int room, int object, int state);
// c<costume>_a<record>.<extension>: an animation's sheet (png), GIF and
// sprite sheet description (json).
std::string animation_file_name(int costume, int record, const char *extension);
