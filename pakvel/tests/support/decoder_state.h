// The decoders' global state as the costume and browser tests need it: a
// clean start at a colour depth, fatal errors collected instead of shown, a
// file buffer filled from bytes, and everything freed at the end.
#pragma once

#include "pakvel.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace costume_fixture {

// A fresh file buffer holding exactly `bytes`, as the reader allocates it.
inline void install_file_buffer(const std::vector<std::uint8_t> &bytes)
{
    free_file_buffer();
    file_buffer = static_cast<unsigned char *>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!bytes.empty())
        std::memcpy(file_buffer, bytes.data(), bytes.size());
    file_buffer_size = bytes.size();
}

class decoder_state {
protected:
    std::vector<std::string> messages;   // fatal errors, in order

    void start_decoding(int color_depth)
    {
        set_color_depth(color_depth);
        for (auto &entry : costume_palette)
            entry = rgb8{};
        messages.clear();
        set_fatal_error_hook([this](const char *m) { messages.push_back(m); });
    }

    void stop_decoding()
    {
        destroy_costume_bitmaps();
        free_file_buffer();
        costume_count = 0;
        set_fatal_error_hook(nullptr);
    }
};

}   // namespace costume_fixture
