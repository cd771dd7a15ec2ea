// The LEC file reader: whole file in memory, XOR-decoded, rooms walked for costumes.
#include "pakvel.h"

#include <string>

#include <climits>
#include <cstdlib>
#include <cstring>

unsigned char *file_buffer = nullptr;
std::size_t file_buffer_size = 0;
costume_entry costume_list[max_costumes];
int costume_count = 0;
room_record room_records[max_rooms];
int room_count = 0;

namespace {

const char msg_cannot_open[] = "Cannot open LEC file\n";
const char msg_cannot_read[] = "Cannot read LEC file\n";
const char msg_no_memory[] = "Not enough memory\n";
const char msg_not_lec[] = "This is not a valid LEC file\n";
const char msg_bad_loff[] = "The file has an invalid LOFF block\n";
const char msg_bad_lflf[] = "The file has an invalid LFLF block\n";
const char msg_bad_room[] = "The file has an invalid ROOM block\n";
const char msg_bad_pals[] = "The file has an invalid PALS block\n";
const char msg_too_many[] = "The file has more than 1024 costumes\n";

constexpr std::size_t block_header = 8;
constexpr std::size_t room_count_at = 16;
constexpr std::size_t room_entry_size = 5;

// The size of the block at `at`, or 0 when its header or its body does not
// fit between `at` and `end`. A size below the header would make the walk
// stand still or go backwards, so it counts as not fitting too.
std::uint32_t fitting_block_size(const unsigned char *data, std::size_t at, std::size_t end)
{
    if (at > end || end - at < block_header)
        return 0;
    const std::uint32_t size = read_be32(data + at + 4);
    if (size < block_header || size > end - at)
        return 0;
    return size;
}

// The room's palette block ("CLUT", or "APAL" found through "PALS"), or
// no_block. Sets *error when a block of the ROOM is damaged.
std::size_t find_palette(const unsigned char *data, std::size_t first, std::size_t room_end,
                         const char **error)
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
            if (inner > size || size - inner < block_header) {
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

const char *walk(const unsigned char *data, std::size_t size,
                 costume_entry (&list)[max_costumes], int &count, room_record (&rooms)[max_rooms])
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
        if (size - lflf < block_header || !tag_is(data + lflf, "LFLF"))
            return msg_bad_lflf;
        const std::uint32_t lflf_size = fitting_block_size(data, lflf, size);
        if (lflf_size == 0)
            return msg_bad_lflf;
        const std::size_t lflf_end = lflf + lflf_size;

        const std::size_t room = lflf + block_header;
        if (lflf_end - room < block_header || !tag_is(data + room, "ROOM"))
            return msg_bad_room;
        const std::uint32_t room_size = fitting_block_size(data, room, lflf_end);
        if (room_size == 0)
            return msg_bad_room;
        const std::size_t room_end = room + room_size;
        const char *error = nullptr;
        const std::size_t palette = find_palette(data, room + block_header, room_end, &error);
        if (error)
            return error;
        rooms[r] = room_record{lflf, lflf_size, room, room_size, palette};

        // Only the LFLF's direct children after the ROOM; every size is
        // checked to lie inside the LFLF, so the walk only moves forward.
        for (std::size_t at = room_end; at < lflf_end;) {
            const std::uint32_t block_size = fitting_block_size(data, at, lflf_end);
            if (block_size == 0)
                return msg_bad_lflf;
            if (tag_is(data + at, "COST")) {
                if (count == max_costumes)
                    return msg_too_many;
                list[count++] = costume_entry{at, palette};
            }
            at += block_size;
        }
        lflf = lflf_end;
    }
    return nullptr;
}

} // namespace

void free_file_buffer()
{
    std::free(file_buffer);
    file_buffer = nullptr;
    file_buffer_size = 0;
}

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

const char *walk_lec_blocks(const unsigned char *data, std::size_t size,
                            costume_entry (&list)[max_costumes], int &count,
                            room_record (&rooms)[max_rooms])
{
    for (auto &entry : list)
        entry = costume_entry{};
    count = 0;
    const char *error = walk(data, size, list, count, rooms);
    if (error) {
        for (auto &entry : list)
            entry = costume_entry{};
        count = 0;
    }
    return error;
}

bool parse_lec_buffer(unsigned char *buffer, std::size_t size)
{
    free_file_buffer();
    file_buffer = buffer;
    file_buffer_size = size;
    xor_decode(file_buffer, file_buffer_size);
    room_count = 0;
    const char *error =
        walk_lec_blocks(file_buffer, file_buffer_size, costume_list, costume_count, room_records);
    if (error) {
        fatal_error(error);
        free_file_buffer();
        return false;
    }
    room_count = file_buffer[room_count_at];   // every room of the count was walked
    return true;
}

bool load_lec_file(const char *path)
{
    for (auto &entry : costume_list)
        entry = costume_entry{};
    costume_count = 0;

    PACKFILE *file = pack_fopen(path, "rb");
    if (!file) {
        fatal_error(msg_cannot_open);
        return false;
    }

    // pack_fread counts in longs; malloc(0) may give a null pointer, so an
    // empty file still gets one byte and is then refused by the walk.
    const std::uint64_t size = file_size_ex(path);
    if (size > max_lec_file_bytes) {
        pack_fclose(file);
        const std::string message = std::string(path) + " is too large for a LEC file: " +
                                    std::to_string(size >> 20) + " MB, at most " +
                                    std::to_string(max_lec_file_bytes >> 20) + " MB are read\n";
        fatal_error(message.c_str());
        return false;
    }
    unsigned char *buffer = nullptr;
    if (size <= std::uint64_t(LONG_MAX) && size <= std::uint64_t(SIZE_MAX))
        buffer = static_cast<unsigned char *>(std::malloc(size ? std::size_t(size) : 1));
    if (!buffer) {
        pack_fclose(file);
        fatal_error(msg_no_memory);
        return false;
    }

    const long got = size ? pack_fread(buffer, long(size), file) : 0;
    pack_fclose(file);
    if (got != long(size)) {
        // Bytes that were never read would be walked as if they were data.
        fatal_error(msg_cannot_read);
        std::free(buffer);
        return false;
    }
    return parse_lec_buffer(buffer, std::size_t(size));
}
