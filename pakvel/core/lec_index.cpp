// The LEC walk: rooms in LFLF order, each room's palette, its costumes.
#include "lec_index.h"

#include <cstring>

namespace {

const char msg_not_lec[] = "This is not a valid LEC file";
const char msg_bad_loff[] = "The file has an invalid LOFF block";
const char msg_bad_lflf[] = "The file has an invalid LFLF block";
const char msg_bad_room[] = "The file has an invalid ROOM block";
const char msg_bad_pals[] = "The file has an invalid PALS block";
const char msg_too_many[] = "The file has more than 1024 costumes";

constexpr std::size_t room_count_at = 16;
constexpr std::size_t room_entry_size = 5;

// The size of the block at `at`, or 0 when its header or its body does not
// fit between `at` and `end`. A size below the header would make the walk
// stand still or go backwards, so it counts as not fitting too.
std::uint32_t fitting_block_size(const unsigned char *data, std::size_t at, std::size_t end)
{
    if (at > end || end - at < block_header_size)
        return 0;
    const std::uint32_t size = read_be32(data + at + 4);
    if (size < block_header_size || size > end - at)
        return 0;
    return size;
}

}   // namespace

std::size_t find_room_palette(const unsigned char *data, std::size_t first, std::size_t room_end, const char **error)
{
    for (std::size_t at = first; at < room_end;) {
        const std::uint32_t size = fitting_block_size(data, at, room_end);
        if (size == 0) {
            *error = msg_bad_room;
            return no_block;
        }
        if (tag_is(data + at, "CLUT"))
            return at;
        if (tag_is(data + at, "PALS")) {
            // 16 + S: past the PALS header, an inner header and the S-sized
            // second inner block. The palette must lie inside the PALS.
            if (size < 24) {
                *error = msg_bad_pals;
                return no_block;
            }
            const std::uint64_t inner = 16 + std::uint64_t(read_be32(data + at + 20));
            if (inner > size || size - inner < block_header_size) {
                *error = msg_bad_pals;
                return no_block;
            }
            const std::size_t apal = at + std::size_t(inner);
            if (tag_is(data + apal, "APAL")) {
                if (fitting_block_size(data, apal, at + size) == 0) {
                    *error = msg_bad_pals;
                    return no_block;
                }
                return apal;
            }
        }
        at += size;
    }
    return no_block;
}

namespace {

const char *walk(const unsigned char *data, std::size_t size, lec_index &index)
{
    if (size < 4 || !tag_is(data, "LECF"))
        return msg_not_lec;
    if (size < 12 || !tag_is(data + 8, "LOFF"))
        return msg_bad_loff;
    if (size <= room_count_at)
        return msg_bad_loff;
    const unsigned rooms_in_file = data[room_count_at];
    std::size_t lflf = room_count_at + 1 + room_entry_size * rooms_in_file;
    if (lflf > size)
        return msg_bad_loff;

    for (unsigned r = 0; r < rooms_in_file; ++r) {
        if (size - lflf < block_header_size || !tag_is(data + lflf, "LFLF"))
            return msg_bad_lflf;
        const std::uint32_t lflf_size = fitting_block_size(data, lflf, size);
        if (lflf_size == 0)
            return msg_bad_lflf;
        const std::size_t lflf_end = lflf + lflf_size;

        const std::size_t room = lflf + block_header_size;
        if (lflf_end - room < block_header_size || !tag_is(data + room, "ROOM"))
            return msg_bad_room;
        const std::uint32_t room_size = fitting_block_size(data, room, lflf_end);
        if (room_size == 0)
            return msg_bad_room;
        const std::size_t room_end = room + room_size;

        const char *error = nullptr;
        const std::size_t palette = find_room_palette(data, room + block_header_size, room_end, &error);
        if (error)
            return error;
        index.rooms.push_back(room_record{lflf, lflf_size, room, room_size, palette});

        // Only the LFLF's direct children after the ROOM; every size is
        // checked to lie inside the LFLF, so the walk only moves forward.
        for (std::size_t at = room_end; at < lflf_end;) {
            const std::uint32_t block_size = fitting_block_size(data, at, lflf_end);
            if (block_size == 0)
                return msg_bad_lflf;
            if (tag_is(data + at, "COST")) {
                if (index.costumes.size() == std::size_t(max_costumes))
                    return msg_too_many;
                index.costumes.push_back(costume_entry{at, palette, int(r)});
            }
            at += block_size;
        }
        lflf = lflf_end;
    }
    return nullptr;
}

}   // namespace

void xor_decode(unsigned char *data, std::size_t size)
{
    // Eight bytes at a time; the compiler widens this further.
    constexpr std::uint64_t key = 0x6969696969696969ull;
    std::size_t i = 0;
    for (; size - i >= 8; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        word ^= key;
        std::memcpy(data + i, &word, 8);
    }
    for (; i < size; ++i)
        data[i] ^= 0x69;
}

outcome<lec_index> index_lec(const unsigned char *data, std::size_t size)
{
    outcome<lec_index> index;
    if (const char *error = walk(data, size, index.value)) {
        index.value = lec_index{};
        index.error = error;
    }
    return index;
}
