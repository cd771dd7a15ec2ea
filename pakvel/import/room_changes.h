// pakvel-import's room pictures: the edited backgrounds and object pictures
// an export wrote (r<room>_background.png, r<room>_o<object>_s<state>.png),
// compared with what the rooms hold, and the image blocks that change built
// anew for the one rewrite of the file pair.
#pragma once

#include "block_rewrite.h"
#include "lec_file.h"
#include "manifest_reader.h"
#include "palette.h"
#include "png_reader.h"
#include "room_image.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Colour numbers an indexed PNG's transparency chunk marks fully
// transparent, and those it marks partly so.
struct png_transparency {
    std::array<bool, 256> hidden{};
    std::array<bool, 256> partial{};
};
png_transparency png_transparent_indices(std::span<const std::uint8_t> bytes);

// An edited room picture as the room holds it: palette indices, and for an
// object its drawn pixels (empty: all drawn), hidden pixels holding the
// room's transparent colour. `before` is the picture today (same size):
// where one colour stands for several indices, the index the pixel had
// stays. Refused with the reason naming `file`, the pixel, its colour and the
// nearest indices for a colour not in the palette, and any hidden pixel of
// a background or of a room without a transparent colour.
outcome<room_picture> room_png_picture(const png_picture &png, const png_transparency &marks,
                                       const room_palette &palette, const room_picture &before, int transparent,
                                       bool object, const std::string &file);

// One changed room picture as the report names it.
struct changed_room_picture {
    std::string file;
    int room = 0;
    int object = -1, state = 0;   // object -1: the background
    std::size_t strips = 0, strips_changed = 0;
    std::size_t old_bytes = 0, new_bytes = 0;   // of its SMAP block
};

struct room_changes {
    std::vector<block_replacement> blocks;   // RMIM and OBIM blocks, in file order
    std::vector<changed_room_picture> report;
};

// The rooms the manifest lists, their PNG files read from `dir` and the
// changed ones coded again. A missing PNG file leaves its picture as it is.
// Refused with the reason.
outcome<room_changes> collect_room_changes(const lec_data &file, const import_manifest &manifest,
                                           const std::string &dir, const std::string &lec_name);
