// The ripper's steps as the tests call them: each gives back its reason for
// failing, and the tests collect those reasons as the screen would show
// them (ended by a newline). Members of the same names as the steps, so a
// test body reads as the ripper's own code.
#pragma once

#include "pakvel.h"

#include <string>
#include <vector>

namespace costume_fixture {

class ripper_steps {
protected:
    std::vector<std::string> messages;   // the reasons given, in order

    bool collect(const outcome<done> &result)
    {
        if (!result.ok())
            messages.push_back(result.error + "\n");
        return result.ok();
    }

    bool load_lec_file(ripper_state &ripper, const char *path) { return collect(::load_lec_file(ripper, path)); }
    bool parse_lec_buffer(ripper_state &ripper, lec_buffer buffer, std::size_t size)
    {
        return collect(::parse_lec_buffer(ripper, std::move(buffer), size));
    }
    bool decode_palette(ripper_state &ripper, std::size_t block) { return collect(::decode_palette(ripper, block)); }
    bool decode_costume(ripper_state &ripper, std::size_t block, costume_pixels kind = costume_pixels::screen_colors)
    {
        return collect(::decode_costume(ripper, block, kind));
    }
    bool load_current_costume(ripper_state &ripper, browser_state &state)
    {
        return collect(::load_current_costume(ripper, state));
    }
    bool show_next_palette(ripper_state &ripper, browser_state &state)
    {
        return collect(::show_next_palette(ripper, state));
    }
    // A key as Allegro reads it.
    static browser_action apply_key(const ripper_state &ripper, browser_state &state, int scancode)
    {
        return ::apply_key(decoded_costume(ripper), ripper.costume_count, state, browse_key_of(scancode));
    }
};

}   // namespace costume_fixture
