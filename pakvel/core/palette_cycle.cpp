// The order of the room palettes the browser steps through.
#include "palette_cycle.h"

int next_palette_room(const std::vector<bool> &room_has_palette, int own_room, int shown_room)
{
    const int rooms = int(room_has_palette.size());
    if (rooms == 0)
        return -1;
    const int own = own_room >= 0 && own_room < rooms ? own_room : 0;
    // Rooms after the own one, counted round; the own room ends the round.
    const int from = shown_room >= 0 && shown_room < rooms ? (shown_room - own + rooms) % rooms : 0;
    for (int step = from + 1; step < rooms; ++step) {
        const int room = (own + step) % rooms;
        if (room_has_palette[std::size_t(room)])
            return room;
    }
    return -1;
}

std::string palette_text(const std::vector<bool> &room_has_palette, int own_room, int shown_room)
{
    if (shown_room >= 0)
        return "palette: room " + std::to_string(shown_room);
    const bool has =
        own_room >= 0 && own_room < int(room_has_palette.size()) && room_has_palette[std::size_t(own_room)];
    if (has)
        return "palette: room " + std::to_string(own_room) + " (own)";
    return "palette: kept, room " + std::to_string(own_room) + " has none";
}
