// The game's charsets (CHAR blocks) as pictures: one indexed PNG per glyph
// under fonts/<number>/, a sheet of all glyphs to look at, and what the
// manifest says of each. The import reads the same numbering and colours
// back (import/font_changes.h).
#pragma once

#include "charset.h"
#include "lec_file.h"
#include "output_dir.h"
#include "palette.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

class json_writer;

// One CHAR block of the LEC file and the number the game knows it by.
struct charset_place {
    int number = 0;
    std::size_t position = 0;   // of its tag in the decoded LEC file
    std::size_t palette = no_block;   // its room's palette block, or no_block
};

// The charsets of a decoded LEC file. With an index file (decoded), each is
// numbered by its DCHR entry, and a CHAR block DCHR does not name is left
// out; without one, they are numbered 1, 2, ... in file order. Refused: a
// DCHR entry that does not land on a CHAR block, a damaged index file.
outcome<std::vector<charset_place>> find_charsets(const lec_data &file, const std::uint8_t *index,
                                                  std::size_t index_size);

// The colours a glyph's numbers show: 2^bits entries; numbers 1 to 15 in
// the room palette's colour their map names, numbers from 16 up (8 bits a
// pixel) the room colour of that number, number 0 room colour 0. Without a
// room palette, an even grey ramp from black to white.
std::vector<rgb8> charset_colours(const charset &c, const room_palette *room);

// fonts/<number>/<byte in hex>.png, as the export names a glyph's file.
std::string glyph_file_name(int number, int byte);
std::string font_folder_name(int number);

struct manifest_glyph {
    int byte = 0, width = 0, height = 0, x = 0, y = 0;
    std::optional<std::string> file;   // none for a glyph of width or height 0
};

struct manifest_font {
    int number = 0;
    std::string error;   // non-empty: refused, only its number and this
    int bits_per_pixel = 0, line_height = 0;
    std::array<std::uint8_t, 15> color_map{};
    std::string sheet;
    std::vector<manifest_glyph> glyphs;
};

// Writes every charset's glyphs and sheet into `out`'s folder (path `dir`);
// their manifest entries go into `fonts`. Messages go to `err` as
// "pakvel-export: charset N: why". False when a charset was refused or a
// file could not be written (`error` then says which).
struct font_export_totals {
    int charsets = 0, glyphs = 0, refused = 0;
};
bool export_fonts(const lec_data &file, const std::string &dir, const std::vector<std::uint8_t> &index,
                  std::vector<manifest_font> &fonts, font_export_totals &totals, std::FILE *err, std::string &error);

// The manifest's "fonts" list.
void write_fonts_manifest(json_writer &w, const std::vector<manifest_font> &fonts);
