// The charsets' way back: glyph PNG files under fonts/<number>/ and the
// manifest's "fonts" list, as pakvel-export wrote them and a person edited
// them, turned into new CHAR blocks for the one rewrite of the import.
#pragma once

#include "block_rewrite.h"
#include "charset.h"
#include "lec_file.h"
#include "palette.h"
#include "png_reader.h"

#include <cstdint>
#include <string>
#include <vector>

// Colour numbers of an edited glyph. An indexed PNG gives its numbers; any
// other its colours, matched exactly against `colours` (what the export
// wrote), a fully transparent pixel being 0. Where a colour shows several
// numbers, the number `before` had at that pixel stays (`before` of
// `before_width` x its rows; a pixel outside it is new). Refused with the reason, naming `file`, the pixel and the colour or number.
outcome<std::vector<std::uint8_t>> glyph_numbers(const png_picture &png, int bits_per_pixel,
                                                 const std::vector<rgb8> &colours, const charset_glyph &before,
                                                 const std::string &file);

struct collected_fonts {
    std::vector<block_replacement> blocks;   // one per changed charset
    std::vector<std::string> report;   // one line per changed glyph or line height: "fonts/1/82.png: new glyph"
    int glyphs_changed = 0;
    int charsets_changed = 0;
};

// Reads `dir`/manifest.json's "fonts" and the glyph files beside it and
// compares them with the charsets of the LEC file, numbered as the export
// numbers them (the decoded index file, or null). Refused with the reason:
// a charset the manifest names and the file lacks or holds at another
// depth, a damaged PNG, a colour or number the charset cannot hold, a
// glyph too large for the format.
outcome<collected_fonts> collect_font_changes(const lec_data &file, const std::vector<std::uint8_t> *index,
                                              const std::string &dir);
