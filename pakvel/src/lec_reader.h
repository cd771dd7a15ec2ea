// The ripper's loaded file: the buffer and the costume list the browser
// works from, filled by the LEC reading of lec_file.h.
#pragma once

#include "lec_file.h"
#include "lec_index.h"

#include <cstddef>

extern unsigned char *file_buffer;   // whole file, XOR-decoded; owned until the browser frees it
extern std::size_t file_buffer_size;
extern costume_entry costume_list[max_costumes];
extern int costume_count;
extern room_record room_records[max_rooms];
extern int room_count;

// False after fatal_error, with nothing loaded.
bool load_lec_file(const char *path);
void free_file_buffer();

// Takes over a malloc'd, still XOR-coded file: decodes it and walks it into
// file_buffer and costume_list. False after fatal_error, with the buffer freed.
bool parse_lec_buffer(unsigned char *buffer, std::size_t size);
