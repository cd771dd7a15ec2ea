// A room's palette block ("CLUT", or "APAL" inside "PALS"): 256 colours of
// red, green and blue bytes after the block header, stored as they are.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "outcome.h"

struct rgb8 {
    std::uint8_t r = 0, g = 0, b = 0;
};

using room_palette = std::array<rgb8, 256>;

using palette_result = outcome<room_palette>;

// The palette block at `block` of data[0, size).
palette_result decode_palette_block(const unsigned char *data, std::size_t size, std::size_t block);
