// The index file of a plain LEC file made with lec_builder.h: the LEC
// file's own LECF and LOFF sizes and LOFF positions are set, and every
// script, sound, costume and charset after a room's ROOM block gets its
// directory entry (room, offset from the ROOM block) in file order, from
// entry 1 on. Plain; xor_coded() it as the games store it.
#pragma once

#include "lec_builder.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace lec {

inline std::uint32_t read_be(const bytes &b, std::size_t at)
{
    return (std::uint32_t(b.at(at)) << 24) | (std::uint32_t(b.at(at + 1)) << 16) | (std::uint32_t(b.at(at + 2)) << 8) |
           std::uint32_t(b.at(at + 3));
}

inline void put_le(bytes &b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(at + std::size_t(i)) = std::uint8_t(v >> (8 * i));
}

inline void put_be(bytes &b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(at + std::size_t(i)) = std::uint8_t(v >> (24 - 8 * i));
}

// Sets `plain`'s sizes and room positions and gives its index file.
inline bytes index_for(bytes &plain)
{
    const std::size_t rooms = plain.at(16);
    put_be(plain, 4, std::uint32_t(plain.size()));
    put_be(plain, 12, std::uint32_t(9 + 5 * rooms));
    const char *kinds[][2] = {{"DSCR", "SCRP"}, {"DSOU", "SOUN"}, {"DCOS", "COST"}, {"DCHR", "CHAR"}};
    std::map<std::string, std::vector<std::pair<std::uint8_t, std::uint32_t>>> entries;
    std::size_t at = 17 + 5 * rooms;
    for (std::size_t r = 0; r < rooms; ++r) {
        const std::size_t lflf_end = at + read_be(plain, at + 4);
        const std::size_t room_start = at + 8;
        put_le(plain, 17 + 5 * r + 1, std::uint32_t(room_start));
        for (std::size_t b = room_start + read_be(plain, room_start + 4); b < lflf_end; b += read_be(plain, b + 4))
            entries[std::string(plain.begin() + std::ptrdiff_t(b), plain.begin() + std::ptrdiff_t(b) + 4)].emplace_back(
                std::uint8_t(r + 1), std::uint32_t(b - room_start));
        at = lflf_end;
    }
    bytes droo = {std::uint8_t(rooms + 1), 0};
    for (std::size_t r = 0; r <= rooms; ++r)
        droo.push_back(r == 0 ? 0 : 1);
    droo.resize(droo.size() + 4 * (rooms + 1), 0);
    bytes index = cat({block("RNAM", bytes{0}), block("MAXS", bytes(30, 0)), block("DROO", droo)});
    for (const auto &kind : kinds) {
        const auto &list = entries[kind[1]];
        bytes body = {std::uint8_t(list.size() + 1), std::uint8_t((list.size() + 1) >> 8), 0};
        for (const auto &e : list)
            body.push_back(e.first);
        body.resize(body.size() + 4, 0);
        for (const auto &e : list) {
            body.resize(body.size() + 4);
            put_le(body, body.size() - 4, e.second);
        }
        append(index, block(kind[0], body));
    }
    append(index, block("DOBJ", bytes{0, 0}));
    return index;
}

}   // namespace lec
