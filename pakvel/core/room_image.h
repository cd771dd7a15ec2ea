// A room's pictures: its background and the pictures of its objects, each
// stored as 8-pixel strips ("SMAP") coded one strip at a time. Pure: the
// bytes of a decoded LEC file in, the pictures as palette indices or the
// message naming the room, the block and its offset out.
#pragma once

#include "lec_index.h"
#include "outcome.h"
#include "palette.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the pictures of one room may take together, in pixels. A room of the
// games is a few hundred thousand; the stated sizes of a damaged room could
// ask for billions.
constexpr std::uint64_t max_room_pixels = std::uint64_t(1) << 26;

struct room_picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;   // palette indices, row-major
    // Objects only, and only when a strip's codec is a transparent one: 1
    // where the pixel is drawn, 0 where the room shows through.
    std::vector<std::uint8_t> drawn;
    bool has_hidden_pixels() const;
};

struct room_object {
    int id = 0;
    int state = 0;   // the nn of its IMnn block
    int x = 0, y = 0;   // its place in the room, in pixels
    room_picture picture;
};

struct room_images {
    bool has_pictures = false;   // false: the ROOM holds neither RMIM nor OBIM
    int width = 0, height = 0;
    room_palette palette{};
    int transparent = -1;   // the TRNS colour, -1 without a TRNS block
    room_picture background;
    std::vector<room_object> objects;   // in file order, each OBIM's states in order
    std::vector<int> codecs;   // every codec its strips use, rising
};

// Decodes the ROOM block at `room` of data[0, size): a whole decoded LEC
// file, or one ROOM block alone (room 0). `number` names the room in
// messages. A room without pictures gives has_pictures false and no error.
outcome<room_images> decode_room_images(const unsigned char *data, std::size_t size, std::size_t room, int number);

// One SMAP block at `smap` of data[0, size) decoded into `picture`, whose
// width and height are set; `transparent` is the room's TRNS colour (-1:
// none) and `keep_mask` asks for `drawn`. Used by decode_room_images and the
// benchmark. `codecs` gets each strip's codec bit (bit c % 64 of word c / 64).
std::string decode_smap(const unsigned char *data, std::size_t size, std::size_t smap, int transparent, bool keep_mask,
                        room_picture &picture, std::uint64_t (&codecs)[3]);

// Each room of the walk's list by its number in the file's LOFF table: the
// entry that points at its ROOM block, or, when none does (a tool that left
// the positions at 0), the entry of the same place in the table; -1 when
// the table has no such entry.
std::vector<int> loff_room_numbers(const unsigned char *data, std::size_t size, const lec_index &index);
