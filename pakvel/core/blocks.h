// Blocks of a decoded LEC file: a four-letter tag, a big-endian size that
// counts the 8 header bytes, then the body.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t no_block = SIZE_MAX;   // "none" for a block reference
constexpr std::size_t block_header_size = 8;

// Callers make sure the four bytes lie inside the buffer.
inline bool tag_is(const unsigned char *at, const char *tag)
{
    return at[0] == std::uint8_t(tag[0]) && at[1] == std::uint8_t(tag[1]) && at[2] == std::uint8_t(tag[2]) &&
           at[3] == std::uint8_t(tag[3]);
}

// Block sizes are big-endian; callers make sure the four bytes are there.
inline std::uint32_t read_be32(const unsigned char *at)
{
    return (std::uint32_t(at[0]) << 24) | (std::uint32_t(at[1]) << 16) | (std::uint32_t(at[2]) << 8) |
           std::uint32_t(at[3]);
}

// Whether the block at `block` of data[0, size) carries `tag`.
inline bool block_has_tag(const unsigned char *data, std::size_t size, std::size_t block, const char *tag)
{
    return data && block < size && size - block >= 4 && tag_is(data + block, tag);
}

// Bytes of the block at `block` that may be read: the size in its header, cut
// at the end of data[0, size). 0 when the header itself is not in the buffer.
inline std::size_t block_extent(const unsigned char *data, std::size_t size, std::size_t block)
{
    if (!data || block >= size || size - block < block_header_size)
        return 0;
    const std::size_t declared = read_be32(data + block + 4);
    const std::size_t available = size - block;
    return declared < available ? declared : available;
}
