// The LEC file's structure: every byte XOR 0x69, then a tree of blocks whose
// rooms hold palettes and costumes. Pure: bytes in, the index or the message
// naming what is wrong out.
#pragma once

#include "blocks.h"
#include "outcome.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int max_costumes = 1024;
constexpr int max_rooms = 256;

struct costume_entry {
    std::size_t costume = no_block;   // position of the "COST" tag in the file
    std::size_t palette = no_block;   // position of its room's "CLUT"/"APAL" tag, or no_block
    int room = -1;   // index of its room in the walk's room list
};

struct room_record {
    std::size_t lflf_start = 0;
    std::uint32_t lflf_size = 0;
    std::size_t room_start = 0;
    std::uint32_t room_size = 0;
    std::size_t palette = no_block;   // the room's palette block, or no_block
};

// What the walk found: costumes in file order, rooms in LFLF order.
struct lec_index {
    std::vector<costume_entry> costumes;
    std::vector<room_record> rooms;
};

// Undoes the file's XOR coding (every byte XOR 0x69) in place.
void xor_decode(unsigned char *data, std::size_t size);

// The palette block of the ROOM whose blocks lie in data[first, room_end):
// its "CLUT", or the "APAL" found through "PALS", or no_block. Sets *error
// when a block of the ROOM is damaged.
std::size_t find_room_palette(const unsigned char *data, std::size_t first, std::size_t room_end, const char **error);

// Walks a decoded file in place. Never reads outside data[0, size). On a
// failure both lists are empty.
outcome<lec_index> index_lec(const unsigned char *data, std::size_t size);
