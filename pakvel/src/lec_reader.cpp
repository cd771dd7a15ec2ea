// The ripper's file: read whole, XOR-decoded and walked by lec_file.h, then
// kept in the buffer and the tables the browser works from.
#include "lec_reader.h"

#include "startup.h"

#include <utility>

unsigned char *file_buffer = nullptr;
std::size_t file_buffer_size = 0;
costume_entry costume_list[max_costumes];
int costume_count = 0;
room_record room_records[max_rooms];
int room_count = 0;

namespace {

void clear_lists()
{
    for (auto &entry : costume_list)
        entry = costume_entry{};
    costume_count = 0;
    room_count = 0;
}

bool take_over(lec_data file)
{
    free_file_buffer();
    clear_lists();
    if (!file.ok()) {
        fatal_error(file.error.c_str());
        return false;
    }
    file_buffer_size = file.size;
    file_buffer = file.data.release();
    for (const costume_entry &entry : file.index.costumes)
        costume_list[costume_count++] = entry;
    for (const room_record &room : file.index.rooms)
        room_records[room_count++] = room;
    return true;
}

}   // namespace

void free_file_buffer()
{
    std::free(file_buffer);
    file_buffer = nullptr;
    file_buffer_size = 0;
}

bool parse_lec_buffer(unsigned char *buffer, std::size_t size)
{
    return take_over(parse_lec(lec_buffer(buffer), size));
}

bool load_lec_file(const char *path)
{
    return take_over(read_lec_file(path));
}
