// A costume block decoded into a value: its layout, colours, the pictures of
// its sixteen tables as colour numbers, and what its animations need.
// Pure: no screen, no globals; the same bytes always give the same value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "outcome.h"

enum { MODE_MI2 = 0, MODE_DOTT = 1 };
constexpr int max_tables = 16;
constexpr int max_images = 256;

// What one costume's distinct pictures may take together, weighed as the
// caller will hold them (costume_limits). A costume beyond it is refused
// before any of its pixels are decoded. Offsets are 16-bit, so every picture
// starts in the first 64 KB of its block, and a byte of run data paints at
// most 127.5 pixels: pictures that do not share their run data come near
// 8.4 million pixels only when they fill those 64 KB with the longest runs.
constexpr std::uint64_t max_costume_bitmap_bytes = std::uint64_t(64) << 20;

struct costume_limits {
    std::uint64_t max_bytes = max_costume_bitmap_bytes;
    // What the caller keeps of each picture: bytes per pixel and per row.
    // The default is an 8-bit bitmap of colour numbers with a row pointer per row.
    unsigned bytes_per_pixel = 1;
    unsigned bytes_per_row = sizeof(unsigned char *);
};

// One distinct picture of the costume: slots naming the same offset share it.
struct costume_picture {
    std::uint16_t offset = 0;   // byte offset of its header from the block start
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::int16_t x = 0;   // top-left corner relative to the reference point
    std::int16_t y = 0;   // (downwards positive)
    std::int16_t move_x = 0;   // what the animation engine moves the next limb by
    std::int16_t move_y = 0;
    // True when its pixels were decoded: width and height not 0, header and
    // run data inside the block.
    bool valid = false;
    std::vector<std::uint8_t> pixels;   // colour numbers, row-major, width x height when valid

    std::uint64_t pixel_count() const { return std::uint64_t(width) * height; }
};

struct costume_table {
    // Slots the table counts (from the gap to the next table's offset), at
    // most 256; table 15 never counts any.
    int image_count = 0;
    // Each slot's byte offset from the block start, 0 for an empty slot.
    std::array<std::uint16_t, max_images> image_offsets{};
    // Each slot's index in costume_data::pictures, -1 for an empty slot.
    std::array<int, max_images> picture{};
};

struct costume_data {
    int mode = MODE_MI2;
    int offset_base = 2;   // stored offsets count from this many bytes into the block
    int color_count = 16;   // 16 or 32
    std::array<std::uint8_t, 32> color_map{};   // palette index of each costume colour
    std::array<costume_table, max_tables> tables{};
    std::vector<costume_picture> pictures;   // the distinct pictures, by rising offset

    // The picture in a table's slot, or null for an empty slot or one past the count.
    const costume_picture *image(int table, int slot) const;

    // ---- animation data, read by animation.h ----
    std::uint8_t format = 0;   // the format byte; bit 7 set: west not mirrored
    std::uint16_t command_stored = 0;   // C as stored
    std::array<std::uint16_t, max_tables> table_stored{};   // T0..T15 as stored
    std::vector<std::uint16_t> record_table;   // A[0..H] as stored; 0 = record not defined
    // Set when the record table runs past the block; the records before the
    // cut are still in record_table.
    std::string animation_error;

    // The block's bytes, as far as they may be read (its declared size, cut
    // at the end of the buffer). Points into the buffer it was decoded from,
    // which must outlive this value for the animations to be played.
    const unsigned char *block = nullptr;
    std::size_t block_size = 0;

    // The byte offset a stored 16-bit offset stands for.
    std::size_t offset_of(std::uint16_t stored) const { return std::size_t((stored + offset_base) % 65536); }
};

// On a refusal for size the value keeps the tables and picture headers, no pixels.
using costume_data_result = outcome<costume_data>;

// Decodes the costume block at `block` of data[0, size) (the whole LEC
// buffer, decoded). Each distinct picture is decoded once.
costume_data_result decode_costume_data(const unsigned char *data, std::size_t size, std::size_t block,
                                        const costume_limits &limits = {});

// One picture read directly: the header at `offset` of block[0, block_size)
// and its run data. Not valid when either does not fit, or width or height
// is 0; false only when memory runs out.
bool decode_costume_picture(const unsigned char *block, std::size_t block_size, std::size_t offset, int color_count,
                            costume_picture &picture);
