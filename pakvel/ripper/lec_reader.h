// The ripper's loaded file: the buffer and the costume list the browser
// works from, filled by the LEC reading of lec_file.h into a ripper_state.
#pragma once

#include "lec_file.h"
#include "ripper_state.h"

#include <cstddef>

// The error says why nothing was loaded.
outcome<done> load_lec_file(ripper_state &ripper, const char *path);
void free_file_buffer(ripper_state &ripper);

// Takes over a file as stored (XOR-coded or plain): decodes it and walks it into the
// file_buffer and costume_list. The error says why nothing was loaded.
outcome<done> parse_lec_buffer(ripper_state &ripper, lec_buffer buffer, std::size_t size);
