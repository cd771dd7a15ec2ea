// The ripper's file: read whole, XOR-decoded and walked by lec_file.h, then
// kept in the buffer and the tables the browser works from.
#include "lec_reader.h"

#include <utility>

namespace {

outcome<done> take_over(ripper_state &ripper, outcome<lec_data> read)
{
    free_file_buffer(ripper);
    if (!read.ok())
        return {{}, read.error};
    lec_data &file = read.value;
    ripper.file_buffer_size = file.size;
    ripper.file_buffer = std::move(file.data);
    // The walk stops at max_costumes and a file holds at most 255 rooms.
    for (const costume_entry &entry : file.index.costumes)
        ripper.costume_list[std::size_t(ripper.costume_count++)] = entry;
    for (const room_record &room : file.index.rooms)
        ripper.room_records[std::size_t(ripper.room_count++)] = room;
    return {};
}

}   // namespace

void free_file_buffer(ripper_state &ripper)
{
    ripper.file_buffer.reset();
    ripper.file_buffer_size = 0;
    ripper.costume_list.fill(costume_entry{});
    ripper.costume_count = 0;
    ripper.room_records.fill(room_record{});
    ripper.room_count = 0;
}

outcome<done> parse_lec_buffer(ripper_state &ripper, lec_buffer buffer, std::size_t size)
{
    return take_over(ripper, parse_lec(std::move(buffer), size));
}

outcome<done> load_lec_file(ripper_state &ripper, const char *path)
{
    return take_over(ripper, read_lec_file(path));
}
