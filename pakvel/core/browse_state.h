// Where the costume browser stands and what its keys do to it, apart from
// the window: the navigation works on the decoded costume only, so it runs
// without a screen. The window maps its own key codes to browse_key.
#pragma once

#include "costume_data.h"
#include "outcome.h"
#include "palette.h"

#include <functional>

// The keys the browser knows, by what they ask for. The animation view
// reads the four arrows as records and directions.
enum class browse_key {
    next_costume,   // PgDn
    previous_costume,   // PgUp
    right,   // the next image; in the animation view the next record
    left,   // the image before; in the animation view the record before
    up,   // the next table; in the animation view the next direction
    down,   // the table before; in the animation view the direction before
    pause,   // Space: the animation view pauses and resumes
    step_forward,   // `.`: one frame on while paused
    step_back,   // `,`: one frame back while paused
    save_image,   // F10
    save_table,   // F11
    save_costume,   // F12
    toggle_animation,   // A
    next_palette,   // P
    quit,   // Esc
    other,   // any key the browser does not use
};

// What a key asks of the browser beyond moving through the costume.
// animation_key: a key the animation view handles itself.
enum class browser_action {
    none,
    leave,
    save_image,
    save_table,
    save_costume,
    toggle_animation,
    next_palette,
    animation_key
};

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

// -1 when there is none. A slot is valid when its picture was decoded.
int first_table_with_images(const costume_data &costume);
int first_valid_image(const costume_data &costume, int table);
int next_valid_image(const costume_data &costume, int table, int image);
int previous_valid_image(const costume_data &costume, int table, int image);
// step +1 or -1; passes over tables without a valid image
int neighbour_table(const costume_data &costume, int table, int step);

// Decodes costume number n for the browser (the window's pictures made
// too); the value stays until the next call.
using costume_decoder = std::function<outcome<const costume_data *>(int costume)>;

// Decodes the current costume, passing over costumes without images in the
// direction of travel, and stands on its first valid image.
outcome<done> load_current_costume(browser_state &state, int costume_count, const costume_decoder &decode);

// Applies one key to the state; `costume` is the one on show.
browser_action apply_key(const costume_data &costume, int costume_count, browser_state &state, browse_key key);
