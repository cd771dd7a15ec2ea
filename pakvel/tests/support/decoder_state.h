// The ripper's state as the costume and browser tests need it: a clean
// start at a colour depth, the reasons of failed steps collected, a file
// buffer filled from bytes, and everything freed at the end.
#pragma once

#include "pakvel.h"
#include "ripper_steps.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace costume_fixture {

// A buffer the reader may take over, holding exactly `bytes`.
inline lec_buffer lec_buffer_of(const std::vector<std::uint8_t> &bytes)
{
    lec_buffer buffer(static_cast<unsigned char *>(std::malloc(bytes.empty() ? 1 : bytes.size())));
    if (!bytes.empty())
        std::memcpy(buffer.get(), bytes.data(), bytes.size());
    return buffer;
}

// A fresh file buffer holding exactly `bytes`, as the reader leaves it.
inline void install_file_buffer(ripper_state &ripper, const std::vector<std::uint8_t> &bytes)
{
    free_file_buffer(ripper);
    ripper.file_buffer = lec_buffer_of(bytes);
    ripper.file_buffer_size = bytes.size();
}

class decoder_state : protected ripper_steps {
protected:
    // Allegro is up for the whole test run, so the state may go with the fixture.
    std::unique_ptr<ripper_state> ripper_owner = std::make_unique<ripper_state>();
    ripper_state &ripper = *ripper_owner;

    void install_file_buffer(const std::vector<std::uint8_t> &bytes)
    {
        costume_fixture::install_file_buffer(ripper, bytes);
    }

    void start_decoding(int color_depth)
    {
        set_color_depth(color_depth);
        for (auto &entry : ripper.costume_palette)
            entry = rgb8{};
        messages.clear();
    }

    void stop_decoding()
    {
        destroy_costume_bitmaps(ripper);
        free_file_buffer(ripper);
    }
};

}   // namespace costume_fixture
