// Builds LEC resource files in memory for tests, tools and benchmarks.
//
// A file is a tree of blocks: 4-letter tag, big-endian 32-bit size (header
// included), payload. Build the plain tree with the helpers below, then
// xor_coded() it as the game stores it. Example, one room with a palette and
// one costume:
//
//     using namespace lec;
//     bytes file = xor_coded(lec_file({
//         lflf(room({clut()}), {cost(my_costume_payload)}),
//     }));
//
// Damaged files: block_sized() writes any size field, raw() any bytes, and
// the result is a plain byte vector that can be cut or patched at will.
#pragma once

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lec {

using bytes = std::vector<std::uint8_t>;

inline void append(bytes &out, const bytes &more)
{
    out.insert(out.end(), more.begin(), more.end());
}

inline bytes cat(std::initializer_list<bytes> parts)
{
    bytes out;
    for (const bytes &p : parts)
        append(out, p);
    return out;
}

inline bytes cat(const std::vector<bytes> &parts)
{
    bytes out;
    for (const bytes &p : parts)
        append(out, p);
    return out;
}

// The characters of s as bytes (tags, filler).
inline bytes raw(std::string_view s)
{
    return bytes(s.begin(), s.end());
}

inline bytes be32(std::uint32_t v)
{
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

// A block whose size field says `size`, whatever the payload's length.
inline bytes block_sized(std::string_view tag, std::uint32_t size, const bytes &payload = {})
{
    if (tag.size() != 4)
        throw std::invalid_argument("block tags have four letters");
    return cat({raw(tag), be32(size), payload});
}

// A well-formed block: its size is 8 plus the payload.
inline bytes block(std::string_view tag, const bytes &payload = {})
{
    return block_sized(tag, std::uint32_t(8 + payload.size()), payload);
}

inline bytes block(std::string_view tag, std::initializer_list<bytes> children)
{
    return block(tag, cat(children));
}

// A palette block of 256 colours; colour i gets (i, fill_g, 255 - i) unless
// colours (768 bytes, r g b per colour) are given.
inline bytes palette_block(std::string_view tag, const bytes &colours = {}, std::uint8_t fill_g = 0)
{
    bytes rgb = colours;
    if (rgb.empty())
        for (int i = 0; i < 256; ++i)
            append(rgb, {std::uint8_t(i), fill_g, std::uint8_t(255 - i)});
    return block(tag, rgb);
}

inline bytes clut(const bytes &colours = {}, std::uint8_t fill_g = 0)
{
    return palette_block("CLUT", colours, fill_g);
}

inline bytes apal(const bytes &colours = {}, std::uint8_t fill_g = 0)
{
    return palette_block("APAL", colours, fill_g);
}

// PALS as the games lay it out: PALS { WRAP { OFFS { offset }, inner } }.
// The reader finds `inner` at 16 + size of OFFS; pass apal() for a palette,
// any other block for a PALS without one.
inline bytes pals(const bytes &inner)
{
    return block("PALS", {block("WRAP", {block("OFFS", be32(0)), inner})});
}

inline bytes cost(const bytes &payload = raw("costume"))
{
    return block("COST", payload);
}

// ROOM with its sub-blocks (the reader looks only for CLUT and PALS there).
inline bytes room(std::initializer_list<bytes> sub_blocks = {})
{
    return block("ROOM", cat(sub_blocks));
}

// One room's LFLF: the ROOM block first, then the room's other blocks
// (costumes and anything else) as direct children.
inline bytes lflf(const bytes &room_block, std::initializer_list<bytes> rest = {})
{
    return block("LFLF", cat({room_block, cat(rest)}));
}

inline bytes lflf(const bytes &room_block, const std::vector<bytes> &rest)
{
    return block("LFLF", cat({room_block, cat(rest)}));
}

// LECF and LOFF headers with the room count and `rooms` 5-byte room entries
// (room number, then a position the reader ignores). The size fields are
// placeholders: the reader does not use them.
inline bytes lec_header(std::uint8_t rooms, std::uint32_t lecf_size = 0, std::uint32_t loff_size = 0)
{
    bytes out = cat({raw("LECF"), be32(lecf_size), raw("LOFF"), be32(loff_size)});
    out.push_back(rooms);
    for (int r = 0; r < rooms; ++r)
        append(out, {std::uint8_t(r + 1), 0, 0, 0, 0});
    return out;
}

// A plain (not yet XOR-coded) file: header with one room entry per LFLF,
// then the LFLF blocks.
inline bytes lec_file(const std::vector<bytes> &lflfs)
{
    if (lflfs.size() > 255)
        throw std::invalid_argument("a LEC file holds at most 255 rooms");
    return cat({lec_header(std::uint8_t(lflfs.size())), cat(lflfs)});
}

// The file as the game stores it: every byte XOR 0x69.
inline bytes xor_coded(bytes plain)
{
    for (auto &b : plain)
        b ^= 0x69;
    return plain;
}

inline void write_file(const std::string &path, const bytes &data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

}   // namespace lec
