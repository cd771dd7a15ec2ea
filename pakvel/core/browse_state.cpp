// The browser's navigation: costumes, tables and images, and what its keys do.
#include "browse_state.h"

namespace {

bool table_has_slots(const costume_data &costume, int table)
{
    return table >= 0 && table < max_tables && costume.tables[std::size_t(table)].image_count > 0;
}

bool slot_is_valid(const costume_data &costume, int table, int image)
{
    const costume_picture *picture = costume.image(table, image);
    return picture && picture->valid;
}

}   // namespace

int first_table_with_images(const costume_data &costume)
{
    for (int t = 0; t < max_tables; ++t)
        if (costume.tables[std::size_t(t)].image_count != 0)
            return t;
    return -1;
}

int first_valid_image(const costume_data &costume, int table)
{
    if (!table_has_slots(costume, table))
        return -1;
    for (int i = 0; i < costume.tables[std::size_t(table)].image_count; ++i)
        if (slot_is_valid(costume, table, i))
            return i;
    return -1;
}

int next_valid_image(const costume_data &costume, int table, int image)
{
    if (!table_has_slots(costume, table))
        return -1;
    for (int i = image + 1; i < costume.tables[std::size_t(table)].image_count; ++i)
        if (slot_is_valid(costume, table, i))
            return i;
    return -1;
}

int previous_valid_image(const costume_data &costume, int table, int image)
{
    if (!table_has_slots(costume, table))
        return -1;
    for (int i = image - 1; i >= 0; --i)
        if (slot_is_valid(costume, table, i))
            return i;
    return -1;
}

int neighbour_table(const costume_data &costume, int table, int step)
{
    // A table that counts slots but holds no valid image cannot be shown,
    // so it is passed over like a table without slots.
    for (int t = table + step; t >= 0 && t < max_tables; t += step)
        if (first_valid_image(costume, t) >= 0)
            return t;
    return -1;
}

outcome<done> load_current_costume(browser_state &state, int costume_count, const costume_decoder &decode)
{
    if (costume_count <= 0 || state.current_costume < 0 || state.current_costume >= costume_count)
        return {{}, "This file has no costumes"};
    // Set once the passing-over has run to the end of the list and turned
    // back: if the costume it turned back to has no images either, none has.
    bool turned_back = false;
    state.palette_room = -1;
    state.palette_chosen = false;
    for (;;) {
        const outcome<const costume_data *> decoded = decode(state.current_costume);
        if (!decoded.ok())
            return {{}, decoded.error};
        const costume_data &costume = *decoded.value;

        const int table = first_table_with_images(costume);
        if (table < 0) {
            if (turned_back)
                return {{}, "This file has no costume with images"};
            int next =
                state.previous_costume > state.current_costume ? state.current_costume - 1 : state.current_costume + 1;
            if (next < 0 || next >= costume_count) {
                next = state.previous_costume;
                turned_back = true;
            }
            state.current_costume = next;
            continue;
        }

        const int image = first_valid_image(costume, table);
        if (image < 0)
            return {{}, "This costume has not a valid image"};
        state.current_table = table;
        state.current_image = image;
        state.reload = false;
        state.redraw = true;
        return {};
    }
}

browser_action apply_key(const costume_data &costume, int costume_count, browser_state &state, browse_key key)
{
    if (key == browse_key::toggle_animation)
        return browser_action::toggle_animation;
    if (key == browse_key::next_palette)
        return browser_action::next_palette;
    // The animation view keeps leaving and changing costume; its other keys are its own.
    if (state.animating && key != browse_key::quit && key != browse_key::next_costume &&
        key != browse_key::previous_costume)
        return browser_action::animation_key;
    switch (key) {
    case browse_key::quit: return browser_action::leave;
    case browse_key::next_costume:
        state.previous_costume = state.current_costume;
        if (state.current_costume < costume_count - 1) {
            ++state.current_costume;
            state.reload = true;
        }
        return browser_action::none;
    case browse_key::previous_costume:
        state.previous_costume = state.current_costume;
        if (state.current_costume > 0) {
            --state.current_costume;
            state.reload = true;
        }
        return browser_action::none;
    case browse_key::right:
    case browse_key::left: {
        const int image = key == browse_key::right
                              ? next_valid_image(costume, state.current_table, state.current_image)
                              : previous_valid_image(costume, state.current_table, state.current_image);
        if (image >= 0) {
            state.current_image = image;
            state.redraw = true;
        }
        return browser_action::none;
    }
    case browse_key::up:
    case browse_key::down: {
        const int table = neighbour_table(costume, state.current_table, key == browse_key::up ? 1 : -1);
        if (table >= 0) {
            state.current_table = table;
            state.current_image = first_valid_image(costume, table);
            state.redraw = true;
        }
        return browser_action::none;
    }
    case browse_key::save_image: return browser_action::save_image;
    case browse_key::save_table: return browser_action::save_table;
    case browse_key::save_costume: return browser_action::save_costume;
    default: return browser_action::none;
    }
}
