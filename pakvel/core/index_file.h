// The game's index file (NAME.000) beside its LEC file, and the LEC file's
// own room list (LOFF): where each room's ROOM block lies, and in which
// room and where each script, sound, costume and charset lies. Pure: bytes
// in, positions or the first disagreement out.
#pragma once

#include "lec_index.h"
#include "outcome.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Whether a file begins with `tag` as it stands, without the XOR coding:
// some tools write LEC and index files plain. "LECF" or "RNAM" says so.
bool starts_plain(const unsigned char *data, std::size_t size, const char *tag);

// One entry of LOFF: a room number and the position of its ROOM block.
struct loff_entry {
    std::uint8_t room = 0;
    std::uint32_t position = 0;
    std::size_t at = 0;   // where the position (u32, little-endian) is stored
};

// LOFF of a decoded LEC file (bytes 8..): a count, then 5-byte entries.
outcome<std::vector<loff_entry>> read_loff(const unsigned char *data, std::size_t size);

// A resource directory of the index file: u16 count C, C room numbers,
// C offsets (u32, little-endian) from the start of the room's ROOM block.
struct index_directory {
    char tag[5] = {};   // "DSCR", "DSOU", "DCOS" or "DCHR"
    char kind[5] = {};   // the tag of the blocks its entries point at
    std::size_t count = 0;
    std::size_t rooms_at = 0;   // position of the room numbers in the index file
    std::size_t offsets_at = 0;   // position of the first offset

    std::uint8_t room(const unsigned char *data, std::size_t i) const { return data[rooms_at + i]; }
    std::uint32_t offset(const unsigned char *data, std::size_t i) const;
    // Entry 0 and entries of room 0 stand for no resource.
    bool used(const unsigned char *data, std::size_t i) const { return i > 0 && room(data, i) != 0; }
};

// The directories of a decoded index file that name blocks of the LEC file.
// DROO (disk numbers, not positions) and the other blocks are passed over.
struct index_directories {
    std::vector<index_directory> directories;
};

outcome<index_directories> read_index_file(const unsigned char *data, std::size_t size);

// Whether the decoded LEC file and its room list agree, and when an index
// is given, whether every used directory entry lands on a block of its
// kind: empty, or the first disagreement in words.
std::string check_lec_agreement(const unsigned char *lec, std::size_t lec_size, const lec_index &walk,
                                const std::vector<loff_entry> &loff, const unsigned char *index = nullptr,
                                const index_directories *directories = nullptr);

void put_le32(unsigned char *at, std::uint32_t value);
std::uint32_t read_le32(const unsigned char *at);
