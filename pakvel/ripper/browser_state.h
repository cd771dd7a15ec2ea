// Where the browser stands, apart from the browser itself, so that the
// views it shows can read it. The browser's navigation works on this and on
// the ripper's decoded costume only, so it runs without a screen.
#pragma once

#include "palette.h"

struct browser_state {
    int current_costume = 0;
    int previous_costume = 0;   // before the last PgUp/PgDn: the direction for passing over
    int current_table = 0;
    int current_image = 0;
    bool reload = true;
    bool redraw = false;
    bool animating = false;   // the animation view of the costume instead of its pictures
    int palette_room = -1;   // whose room palette colours the costume; -1 its own
    bool palette_chosen = false;   // P pressed since the costume was loaded: the view names the palette
    room_palette own_palette{};   // the palette the costume's own room gives, kept while another shows
};
