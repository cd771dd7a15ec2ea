// A LEC file and its index file as a game ships them, for the tests of the
// way back: LOFF gives every room's ROOM position, and the index's
// directories name every script, sound, costume and charset by its room and
// its offset from that ROOM block. Both plain; xor_coded() them as the
// games store them.
#pragma once

#include "lec_builder.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lec {

inline bytes le32(std::uint32_t v)
{
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

struct game_files {
    bytes lec;
    bytes index;
    // Where each block of each room begins in the LEC file, in the order given.
    std::vector<std::vector<std::size_t>> block_at;
    std::vector<std::size_t> room_at;   // each room's ROOM tag
};

// One room's blocks after its ROOM (cost(), block("SCRP"), ...); rooms are
// numbered 1, 2, ... in LOFF. Each directory lists its kind's blocks in file
// order from entry 1 on; entry 0 is the unused one the games have.
// Each room with a ROOM block of its own (`room_blocks`, one per room).
inline game_files build_game_of_rooms(const std::vector<std::vector<bytes>> &rooms,
                                      const std::vector<bytes> &room_blocks)
{
    game_files g;
    std::vector<bytes> lflfs;
    for (std::size_t r = 0; r < rooms.size(); ++r)
        lflfs.push_back(lflf(room_blocks.at(r), rooms[r]));
    g.lec = lec_file(lflfs);
    std::size_t at = 17 + 5 * rooms.size();
    const char *kinds[][2] = {{"DSCR", "SCRP"}, {"DSOU", "SOUN"}, {"DCOS", "COST"}, {"DCHR", "CHAR"}};
    std::map<std::string, std::vector<std::pair<std::uint8_t, std::uint32_t>>> entries;
    for (std::size_t r = 0; r < rooms.size(); ++r) {
        const std::size_t room_start = at + 8;
        g.room_at.push_back(room_start);
        const bytes pos = le32(std::uint32_t(room_start));
        std::copy(pos.begin(), pos.end(), g.lec.begin() + 17 + 5 * std::ptrdiff_t(r) + 1);
        std::size_t b = room_start + room_blocks[r].size();
        g.block_at.emplace_back();
        for (const bytes &blk : rooms[r]) {
            g.block_at.back().push_back(b);
            const std::string tag(blk.begin(), blk.begin() + 4);
            entries[tag].emplace_back(std::uint8_t(r + 1), std::uint32_t(b - room_start));
            b += blk.size();
        }
        at = b;
    }
    const std::uint32_t lecf = std::uint32_t(g.lec.size());
    const bytes size = be32(lecf);
    std::copy(size.begin(), size.end(), g.lec.begin() + 4);
    const bytes loff = be32(std::uint32_t(9 + 5 * rooms.size()));
    std::copy(loff.begin(), loff.end(), g.lec.begin() + 12);

    bytes droo = {std::uint8_t(rooms.size() + 1), 0};
    for (std::size_t r = 0; r <= rooms.size(); ++r)
        droo.push_back(r == 0 ? 0 : 1);
    for (std::size_t r = 0; r <= rooms.size(); ++r)
        append(droo, le32(0));
    g.index = cat({block("RNAM", bytes{0}), block("MAXS", bytes(30, 0)), block("DROO", droo)});
    for (const auto &kind : kinds) {
        const auto &list = entries[kind[1]];
        bytes body = {std::uint8_t(list.size() + 1), std::uint8_t((list.size() + 1) >> 8), 0};
        for (const auto &e : list)
            body.push_back(e.first);
        append(body, le32(0));
        for (const auto &e : list)
            append(body, le32(e.second));
        append(g.index, block(kind[0], body));
    }
    append(g.index, block("DOBJ", bytes{0, 0}));
    return g;
}

inline game_files build_game(const std::vector<std::vector<bytes>> &rooms, const bytes &room_block = room({clut()}))
{
    return build_game_of_rooms(rooms, std::vector<bytes>(rooms.size(), room_block));
}

}   // namespace lec
