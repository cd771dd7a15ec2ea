#include "index_file.h"

#include "blocks.h"

#include <cstring>

namespace {

constexpr std::size_t loff_count_at = 16;
constexpr std::size_t loff_entry_size = 5;

struct directory_kind {
    const char *tag;
    const char *kind;
};
constexpr directory_kind directory_kinds[] = {
    {"DSCR", "SCRP"},
    {"DSOU", "SOUN"},
    {"DCOS", "COST"},
    {"DCHR", "CHAR"},
};

std::string block_message(const char *tag, std::size_t at, const std::string &what)
{
    return std::string("The index file's ") + tag + " block at byte " + std::to_string(at) + " " + what;
}

}   // namespace

bool starts_plain(const unsigned char *data, std::size_t size, const char *tag)
{
    return size >= 4 && tag_is(data, tag);
}

void put_le32(unsigned char *at, std::uint32_t value)
{
    at[0] = std::uint8_t(value);
    at[1] = std::uint8_t(value >> 8);
    at[2] = std::uint8_t(value >> 16);
    at[3] = std::uint8_t(value >> 24);
}

std::uint32_t read_le32(const unsigned char *at)
{
    return std::uint32_t(at[0]) | (std::uint32_t(at[1]) << 8) | (std::uint32_t(at[2]) << 16) |
           (std::uint32_t(at[3]) << 24);
}

std::uint32_t index_directory::offset(const unsigned char *data, std::size_t i) const
{
    return read_le32(data + offsets_at + 4 * i);
}

outcome<std::vector<loff_entry>> read_loff(const unsigned char *data, std::size_t size)
{
    outcome<std::vector<loff_entry>> result;
    if (size <= loff_count_at || !tag_is(data, "LECF") || !tag_is(data + 8, "LOFF")) {
        result.error = "The file has an invalid LOFF block";
        return result;
    }
    const std::size_t count = data[loff_count_at];
    if (size - loff_count_at - 1 < loff_entry_size * count) {
        result.error = "The file has an invalid LOFF block";
        return result;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = loff_count_at + 1 + loff_entry_size * i;
        result.value.push_back(loff_entry{data[at], read_le32(data + at + 1), at + 1});
    }
    return result;
}

outcome<index_directories> read_index_file(const unsigned char *data, std::size_t size)
{
    outcome<index_directories> result;
    if (!starts_plain(data, size, "RNAM")) {
        result.error = "This is not an index file: it does not begin with an RNAM block";
        return result;
    }
    for (std::size_t at = 0; at < size;) {
        if (size - at < block_header_size) {
            result.error = "The index file ends inside a block header at byte " + std::to_string(at);
            return result;
        }
        char tag[5] = {};
        std::memcpy(tag, data + at, 4);
        const std::uint32_t block_size = read_be32(data + at + 4);
        if (block_size < block_header_size || block_size > size - at) {
            result.error = block_message(tag, at, "has an invalid size");
            return result;
        }
        for (const directory_kind &kind : directory_kinds) {
            if (!tag_is(data + at, kind.tag))
                continue;
            index_directory d;
            std::memcpy(d.tag, kind.tag, 4);
            std::memcpy(d.kind, kind.kind, 4);
            if (block_size < block_header_size + 2) {
                result.error = block_message(tag, at, "is too short for its count");
                return result;
            }
            d.count = std::size_t(data[at + 8] | (data[at + 9] << 8));
            d.rooms_at = at + 10;
            d.offsets_at = d.rooms_at + d.count;
            if (std::uint64_t(block_size) < block_header_size + 2 + 5 * std::uint64_t(d.count)) {
                result.error = block_message(tag, at, "is too short for its " + std::to_string(d.count) + " entries");
                return result;
            }
            result.value.directories.push_back(d);
        }
        at += block_size;
    }
    return result;
}

std::string check_lec_agreement(const unsigned char *lec, std::size_t lec_size, const lec_index &walk,
                                const std::vector<loff_entry> &loff, const unsigned char *index,
                                const index_directories *directories)
{
    std::uint32_t room_position[256] = {};
    bool listed[256] = {};
    for (const loff_entry &e : loff) {
        bool on_room = false;
        for (const room_record &room : walk.rooms)
            on_room = on_room || room.room_start == e.position;
        if (!on_room)
            return "LOFF gives room " + std::to_string(e.room) + " the position " + std::to_string(e.position) +
                   ", which is not the start of a ROOM block of the LEC file";
        room_position[e.room] = e.position;
        listed[e.room] = true;
    }
    if (!directories)
        return {};
    for (const index_directory &d : directories->directories) {
        for (std::size_t i = 0; i < d.count; ++i) {
            if (!d.used(index, i))
                continue;
            const std::uint8_t room = d.room(index, i);
            const std::string entry = std::string(d.tag) + " entry " + std::to_string(i);
            if (!listed[room])
                return entry + " names room " + std::to_string(room) + ", which the LEC file's LOFF does not list";
            const std::uint64_t target = std::uint64_t(room_position[room]) + d.offset(index, i);
            if (target > lec_size || lec_size - target < block_header_size || !tag_is(lec + target, d.kind))
                return entry + " (room " + std::to_string(room) + ", offset " + std::to_string(d.offset(index, i)) +
                       ") does not lead to a " + d.kind + " block of the LEC file";
        }
    }
    return {};
}
