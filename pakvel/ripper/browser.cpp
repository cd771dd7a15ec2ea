// The costume browser: one image of one costume at a time, keys to move
// through costumes, tables and images, and PCX saving.
//
// The view is composed on a 320x200 bitmap and reaches the window in one
// stretch_blit, so the window never shows a half-drawn view.
#include "browser.h"

#include "costume.h"
#include "lec_reader.h"

#include "anim_view.h"
#include "palette_cycle.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <thread>

namespace {

constexpr int view_width = 320;
constexpr int view_height = 200;
constexpr int reference_x = 160;
constexpr int reference_y = 120;

bool table_has_slots(const ripper_state &ripper, int table)
{
    return table >= 0 && table < max_tables && ripper.tables[table].image_count > 0;
}

bool slot_is_valid(const ripper_state &ripper, int table, int image)
{
    return table >= 0 && table < max_tables && image >= 0 && image < ripper.tables[table].image_count &&
           image < max_images && ripper.images[table][image].valid && ripper.images[table][image].bitmap;
}

}   // namespace

// ---- keys and loading ----

browse_key browse_key_of(int scancode)
{
    switch (scancode) {
    case KEY_PGDN: return browse_key::next_costume;
    case KEY_PGUP: return browse_key::previous_costume;
    case KEY_RIGHT: return browse_key::right;
    case KEY_LEFT: return browse_key::left;
    case KEY_UP: return browse_key::up;
    case KEY_DOWN: return browse_key::down;
    case KEY_SPACE: return browse_key::pause;
    case KEY_STOP: return browse_key::step_forward;
    case KEY_COMMA: return browse_key::step_back;
    case KEY_F10: return browse_key::save_image;
    case KEY_F11: return browse_key::save_table;
    case KEY_F12: return browse_key::save_costume;
    case KEY_A: return browse_key::toggle_animation;
    case KEY_P: return browse_key::next_palette;
    case KEY_ESC: return browse_key::quit;
    default: return browse_key::other;
    }
}

outcome<done> load_current_costume(ripper_state &ripper, browser_state &state)
{
    // Another room's palette, chosen for the costume before, does not pass on
    // to a costume of a room without a palette: that one gets the colours the
    // costume before had from its own room.
    if (state.palette_room >= 0 && ripper.costume_count > 0)
        std::copy(state.own_palette.begin(), state.own_palette.end(), ripper.costume_palette);
    const costume_decoder decode = [&ripper, &state](int costume) -> outcome<const costume_data *> {
        destroy_costume_bitmaps(ripper);
        const costume_entry &entry = ripper.costume_list[std::size_t(costume)];
        if (outcome<done> palette = decode_palette(ripper, entry.palette); !palette.ok())
            return {nullptr, palette.error};
        std::copy(std::begin(ripper.costume_palette), std::end(ripper.costume_palette), state.own_palette.begin());
        if (outcome<done> decoded = decode_costume(ripper, entry.costume); !decoded.ok())
            return {nullptr, decoded.error};
        return {&decoded_costume(ripper), {}};
    };
    return load_current_costume(state, ripper.costume_count, decode);
}

// ---- room palettes ----

namespace {

std::vector<bool> rooms_with_palette(const ripper_state &ripper)
{
    std::vector<bool> has;
    for (int r = 0; r < ripper.room_count; ++r)
        has.push_back(ripper.room_records[std::size_t(r)].palette != no_block);
    return has;
}

}   // namespace

outcome<done> show_next_palette(ripper_state &ripper, browser_state &state)
{
    const costume_entry &entry = ripper.costume_list[std::size_t(state.current_costume)];
    const int room = next_palette_room(rooms_with_palette(ripper), entry.room, state.palette_room);
    if (room >= 0) {
        if (outcome<done> palette = decode_palette(ripper, ripper.room_records[std::size_t(room)].palette);
            !palette.ok())
            return palette;
    } else {
        std::copy(state.own_palette.begin(), state.own_palette.end(), ripper.costume_palette);
    }
    state.palette_room = room;
    state.palette_chosen = true;
    // The pictures are made in the palette's colours: make them again, so
    // the view and the saved files show the palette chosen.
    destroy_costume_bitmaps(ripper);
    if (outcome<done> decoded = decode_costume(ripper, entry.costume); !decoded.ok())
        return decoded;
    state.redraw = true;
    return {};
}

std::string shown_palette_text(const ripper_state &ripper, const browser_state &state)
{
    return palette_text(rooms_with_palette(ripper), ripper.costume_list[std::size_t(state.current_costume)].room,
                        state.palette_room);
}

// ---- drawing ----

void compose_view(const ripper_state &ripper, BITMAP *target, const browser_state &state)
{
    clear_bitmap(target);
    const int white = makecol(255, 255, 255);
    hline(target, 0, reference_y, view_width - 1, white);
    vline(target, reference_x, 0, view_height - 1, white);

    const int t = state.current_table;
    const int i = state.current_image;
    if (!slot_is_valid(ripper, t, i))
        return;   // never happens after a successful load; nothing to show
    const image_record &img = ripper.images[t][i];
    draw_sprite(target, img.bitmap, reference_x + img.x, reference_y + img.y);

    draw_color_swatches(ripper, target);

    const int text = makecol(200, 200, 200);
    textprintf_ex(target, font, 0, 0, text, -1, "costume: %d/%d", state.current_costume, ripper.costume_count - 1);
    textprintf_ex(target, font, 0, 8, text, -1, "colors: %d", ripper.color_count);
    textprintf_ex(target, font, 0, 16, text, -1, "table: %d", t);
    textprintf_ex(target, font, 0, 24, text, -1, "image: %d/%d", i, ripper.tables[t].image_count - 1);
    textprintf_ex(target, font, 0, 32, text, -1, "x: %d", img.x);
    textprintf_ex(target, font, 0, 40, text, -1, "y: %d", img.y);
    textprintf_ex(target, font, 0, 48, text, -1, "width: %d", img.width);
    textprintf_ex(target, font, 0, 56, text, -1, "height: %d", img.height);
    textprintf_ex(target, font, 0, 64, text, -1, ripper.costume_mode == MODE_DOTT ? "mode: DOTT" : "mode: MI2");
    if (state.palette_chosen)
        textprintf_ex(target, font, 0, 72, text, -1, "%s", shown_palette_text(ripper, state).c_str());

    const int right = view_width - 1;
    textprintf_right_ex(target, font, right, 0, text, -1, "up/down: table");
    textprintf_right_ex(target, font, right, 8, text, -1, "left/right: image");
    textprintf_right_ex(target, font, right, 16, text, -1, "pgdn/pgup: costume");
    textprintf_right_ex(target, font, right, 24, text, -1, "F10: save image");
    textprintf_right_ex(target, font, right, 32, text, -1, "F11: save table");
    textprintf_right_ex(target, font, right, 40, text, -1, "F12: save costume");
    textprintf_right_ex(target, font, right, 48, text, -1, "esc: exit");
}

// ---- saving ----

std::string pcx_file_name(int costume, int table, int image)
{
    return image_file_name(costume, table, image, "pcx");
}

bool save_image_pcx(const ripper_state &ripper, int costume, int table, int image, std::string &failed)
{
    if (!slot_is_valid(ripper, table, image))
        return true;
    const std::string name = pcx_file_name(costume, table, image);
    if (save_pcx(name.c_str(), ripper.images[table][image].bitmap, nullptr) != 0) {
        failed = name;
        return false;
    }
    return true;
}

bool save_table_pcx(const ripper_state &ripper, int costume, int table, std::string &failed)
{
    if (!table_has_slots(ripper, table))
        return true;
    for (int i = 0; i < ripper.tables[table].image_count; ++i)
        if (!save_image_pcx(ripper, costume, table, i, failed))
            return false;
    return true;
}

bool save_costume_pcx(const ripper_state &ripper, int costume, std::string &failed)
{
    // Table 15 never holds images.
    for (int t = 0; t < max_tables - 1; ++t)
        if (!save_table_pcx(ripper, costume, t, failed))
            return false;
    return true;
}

// ---- the loop ----

namespace {

void show_saved(bool ok, const char *message, const std::string &failed)
{
    if (ok) {
        alert(nullptr, message, nullptr, "OK", nullptr, 0, 0);
    } else {
        const std::string line = "Cannot write " + failed;
        alert("Saving failed", line.c_str(), nullptr, "OK", nullptr, 0, 0);
    }
}

using frame_clock = std::chrono::steady_clock;

// Waits for a key until `deadline`, sleeping in short steps. Allegro reads
// the keyboard on a thread of its own, so the short sleeps keep keys prompt
// while the processor stays idle, which readkey's own wait does not: it
// keeps a core busy. True when a key is waiting.
bool key_before(frame_clock::time_point deadline)
{
    for (;;) {
        if (keypressed())
            return true;
        const frame_clock::time_point now = frame_clock::now();
        if (now >= deadline)
            return false;
        std::this_thread::sleep_for(std::min<frame_clock::duration>(deadline - now, std::chrono::milliseconds(10)));
    }
}

}   // namespace

outcome<done> browse_costumes(ripper_state &ripper)
{
    BITMAP *work_bitmap = create_bitmap(view_width, view_height);
    if (!work_bitmap)
        return {{}, "Not enough memory"};
    destroy_costume_bitmaps(ripper);
    if (ripper.costume_count <= 0)
        return {{}, "This file has no costumes"};

    browser_state state;
    anim_view view;
    const record_player play = [&ripper](int record) { return play_record(decoded_costume(ripper), record); };
    const auto frame_time = std::chrono::milliseconds(anim_frame_ms);
    frame_clock::time_point next_frame = frame_clock::now();
    // Whether the next wait drops the keys that came while the browser was busy.
    bool drop_keys = true;
    for (;;) {
        if (state.reload) {
            if (outcome<done> loaded = load_current_costume(ripper, state); !loaded.ok())
                return loaded;
            if (state.animating) {
                open_anim_view(view, defined_records(decoded_costume(ripper)), play);
                next_frame = frame_clock::now() + frame_time;
            }
        }
        if (state.redraw) {
            if (state.animating)
                compose_anim_view(ripper, work_bitmap, state, view, shown_palette_text(ripper, state));
            else
                compose_view(ripper, work_bitmap, state);
            stretch_blit(work_bitmap, screen, 0, 0, view_width, view_height, 0, 0, 640, 480);
            state.redraw = false;
        }

        if (drop_keys) {
            clear_keybuf();
            drop_keys = false;
        }
        const bool running = state.animating && anim_is_running(view);
        if (!key_before(running ? next_frame : frame_clock::time_point::max())) {
            // The next frame is due: one step, and the one after it a frame
            // time later, not counting from now, so the pace stays steady.
            // After a long stall (the window in the background) it starts afresh.
            state.redraw = anim_tick(view);
            next_frame += frame_time;
            if (frame_clock::now() > next_frame)
                next_frame = frame_clock::now() + frame_time;
            continue;
        }
        const int scancode = readkey() >> 8;
        drop_keys = true;
        std::string failed;
        const browse_key pressed = browse_key_of(scancode);
        switch (apply_key(decoded_costume(ripper), ripper.costume_count, state, pressed)) {
        case browser_action::leave:
            destroy_costume_bitmaps(ripper);
            free_file_buffer(ripper);
            destroy_bitmap(work_bitmap);
            return {};
        case browser_action::save_image: {
            const bool ok =
                save_image_pcx(ripper, state.current_costume, state.current_table, state.current_image, failed);
            show_saved(ok, "Image saved", failed);
            break;
        }
        case browser_action::save_table: {
            const bool ok = save_table_pcx(ripper, state.current_costume, state.current_table, failed);
            show_saved(ok, "Table saved", failed);
            break;
        }
        case browser_action::save_costume: {
            const bool ok = save_costume_pcx(ripper, state.current_costume, failed);
            show_saved(ok, "Costume saved", failed);
            break;
        }
        case browser_action::toggle_animation:
            state.animating = !state.animating;
            if (state.animating) {
                open_anim_view(view, defined_records(decoded_costume(ripper)), play);
                next_frame = frame_clock::now() + frame_time;
            }
            state.redraw = true;
            break;
        case browser_action::next_palette:
            if (outcome<done> shown = show_next_palette(ripper, state); !shown.ok())
                return shown;
            break;
        case browser_action::animation_key: {
            const bool was_running = anim_is_running(view);
            if (anim_view_key(view, pressed, play)) {
                state.redraw = true;
                // A record shown afresh or playing again gets its full first frame.
                if (!was_running || view.frame == 0)
                    next_frame = frame_clock::now() + frame_time;
            }
            break;
        }
        case browser_action::none: break;
        }
    }
}
