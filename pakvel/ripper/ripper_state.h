// Everything the ripper holds for one LEC file: the file's decoded bytes and
// its rooms and costumes, the palette, and the costume on show with its
// bitmaps. The start-up makes one and hands it to the reader, the browser
// and the views; two of them side by side share nothing.
#pragma once

#include "costume_data.h"
#include "lec_file.h"
#include "lec_index.h"
#include "palette.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct BITMAP;

struct table_record {
    std::int16_t image_count = 0;
    std::uint16_t image_offsets[max_images] = {};   // byte offsets from the block start, 0 = empty slot
};

struct image_record {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::int16_t x = 0;
    std::int16_t y = 0;
    // Every slot that names the same picture points at the same bitmap. The
    // costume owns its bitmaps: destroy_costume_bitmaps frees each one once,
    // so nobody else may destroy it.
    BITMAP *bitmap = nullptr;
    bool valid = false;
};

// The members keep the names the ripper's design gives its globals.
struct ripper_state {
    ripper_state() = default;
    // Destroys the costume's bitmaps; Allegro must still be up.
    ~ripper_state();
    ripper_state(const ripper_state &) = delete;
    ripper_state &operator=(const ripper_state &) = delete;

    // ---- the loaded file (lec_reader.h) ----
    lec_buffer file_buffer;   // whole file, XOR-decoded; null before loading and after leaving
    std::size_t file_buffer_size = 0;
    // Every costume block in file order; an entry's index is the costume
    // number the browser shows. Entries from costume_count on are none.
    std::array<costume_entry, max_costumes> costume_list{};
    int costume_count = 0;
    std::array<room_record, max_rooms> room_records{};   // the rooms walked, room_count of them
    int room_count = 0;

    // ---- the decoded costume (costume.h) ----
    rgb8 costume_palette[256] = {};   // kept from one costume to the next; black at the start
    int costume_mode = MODE_MI2;
    int offset_base = 2;
    int color_count = 16;
    std::uint8_t costume_color_map[32] = {};   // Allegro owns the name color_map
    table_record tables[max_tables];
    image_record images[max_tables][max_images];
    // The costume's bitmaps, one per distinct picture. The image records
    // only point into this list, so each bitmap is destroyed exactly once.
    std::vector<BITMAP *> costume_bitmaps;
    // The last costume decode_costume decoded, as the pure value.
    costume_data current_costume;
};
