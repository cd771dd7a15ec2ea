// Which room's palette colours the costume on show. A costume's colours
// depend on the room it appears in, so the browser lets the user try the
// palette of every room of the file.
#pragma once

#include <string>
#include <vector>

// The room palette after `shown_room` (-1: the costume's own) in the order
// the browser steps through them: the costume's own first (its room's
// palette, or in a room without one the colours kept from the costume
// before), then every other room that has a palette, in file order from the
// costume's room on, round to the start; after the last, -1 again.
// room_has_palette holds one flag per room of the file.
int next_palette_room(const std::vector<bool> &room_has_palette, int own_room, int shown_room);

// The line that names the palette in use, for example "palette: room 3".
std::string palette_text(const std::vector<bool> &room_has_palette, int own_room, int shown_room);
