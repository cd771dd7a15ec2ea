// The way back into a costume block: a picture's run-length codes written
// as the decoder reads them, and how many bytes a stored picture takes.
// Pure: bytes in, bytes or a length out.
#pragma once

#include "costume_data.h"
#include "outcome.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr std::size_t costume_picture_header_size = 12;

// The run-length codes of `pixels` (colour numbers, row-major, width x
// height, each below color_count), column by column as the decoder reads
// them, in the one shortest form: a run past 255 is cut into pieces of 255
// from its start; a piece that fits the code byte's length bits goes there,
// any other as a code byte with length 0 and a length byte.
std::vector<std::uint8_t> encode_costume_runs(const std::uint8_t *pixels, unsigned width, unsigned height,
                                              int color_count);

// The 12-byte header (width, height, x, y, move_x, move_y) and the codes.
std::vector<std::uint8_t> encode_costume_picture(const costume_picture &picture, int color_count);

// The bytes the picture at `offset` of block[0, block_size) takes as the
// decoder reads it: its header and the codes up to the one that paints its
// last pixel, not what may lie after them. An error when it does not decode.
outcome<std::size_t> costume_picture_length(const unsigned char *block, std::size_t block_size, std::size_t offset,
                                            int color_count);
