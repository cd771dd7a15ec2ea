// The LEC file reader: whole file in memory, XOR-decoded, rooms walked for costumes.
#include "pakvel.h"

#include <cstdlib>

unsigned char *file_buffer = nullptr;
std::size_t file_buffer_size = 0;
costume_entry costume_list[max_costumes];
int costume_count = 0;
room_record room_records[max_rooms];

void free_file_buffer()
{
    std::free(file_buffer);
    file_buffer = nullptr;
    file_buffer_size = 0;
}

bool load_lec_file(const char *path)
{
    (void)path;
    return false; // placeholder until the reader is built
}
