// Room pictures coded again: strips of 8 pixels into the codecs the room
// decoder reads, a SMAP block in which only the changed strips are coded
// anew, and the image block around it rebuilt. Pure: pictures and the
// stored bytes in, the new bytes or the reason there are none out.
#pragma once

#include "outcome.h"
#include "room_image.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

// One strip coded in the shortest of the codecs written here: raw (1), basic
// by columns (14-18) or rows (24-28), complex (104-108); with `transparent`
// only the transparent ones (34-38, 44-48, 124-128), whose pixels of the
// room's transparent colour are not drawn. `rows` holds the strip's 8 x
// `height` pixels, 8 to a row, top row first. The bytes begin with the codec.
std::vector<std::uint8_t> encode_strip(const std::uint8_t *rows, std::size_t height, bool transparent);

// One strip coded with one given codec (any the decoder reads: 1, 14-18,
// 24-28, 34-38, 44-48, 64-68, 84-88, 104-108, 124-128); empty when a new
// colour of the strip does not fit the codec's bits or the codec is unknown.
std::vector<std::uint8_t> encode_strip_with(const std::uint8_t *rows, std::size_t height, int codec);

struct smap_rewrite {
    std::vector<std::uint8_t> block;   // the new SMAP block, header included
    std::size_t strips_changed = 0;
};

// The SMAP at `smap` of data[0, size), decoded as `stored`, made to show
// `wanted` (same size): strips whose pixels (and, for objects, drawn
// pixels) are unchanged keep their stored bytes, the others are coded
// again. `wanted.drawn` empty means every pixel drawn; hidden pixels need
// `transparent` (the room's TRNS colour) and must hold it. `object` false
// (a background) allows opaque codecs only. The new block is decoded again
// and compared before it is given. Refused, with the strip named: a strip
// that hides pixels and draws the transparent colour, hidden pixels in a
// background or in a room without a transparent colour.
outcome<smap_rewrite> rewrite_smap(const unsigned char *data, std::size_t size, std::size_t smap,
                                   const room_picture &stored, const room_picture &wanted, int transparent,
                                   bool object);

// The block at `block` of data[0, size) with some blocks inside it (at any
// depth, each given by its old position) replaced by whole new blocks; the
// size of every block on the way is set anew. The blocks between must hold
// only blocks (RMIM, IMnn, OBIM do).
outcome<std::vector<std::uint8_t>> rebuild_block(const unsigned char *data, std::size_t size, std::size_t block,
                                                 const std::map<std::size_t, std::vector<std::uint8_t>> &inside);
