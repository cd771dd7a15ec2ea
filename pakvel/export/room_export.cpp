// The rooms' pictures: each room that holds pictures decoded in file order,
// its background and object pictures queued as indexed PNG files in the
// room's 256 colours.
//
// A background is opaque. An object picture is transparent only where its
// strips leave the room showing through; the same index drawn by a strip
// that is not transparent is an ordinary colour. PNG marks colours, not
// pixels, as transparent: where both occur in one picture, the hidden pixels
// take a colour number the picture does not draw, given the same colour.
#include "export_jobs.h"
#include "room_image.h"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

namespace {

using shared_room = std::shared_ptr<const room_images>;

std::shared_ptr<png_task> background_task(const shared_room &room, int number)
{
    auto task = std::make_shared<png_task>();
    task->width = room->background.width;
    task->height = room->background.height;
    task->pixels = room->background.pixels.data();
    task->owner = room;
    task->transparent = -1;
    task->names.push_back(room_background_file_name(number));
    return task;
}

// The object picture's task and the palette it is written in; null with
// `why` set when every colour number is drawn and some pixels are hidden.
std::shared_ptr<png_task> object_task(const shared_room &room, const room_object &object, const shared_palette &colours,
                                      shared_palette &palette, std::string &why)
{
    const room_picture &p = object.picture;
    auto task = std::make_shared<png_task>();
    task->width = p.width;
    task->height = p.height;
    task->pixels = p.pixels.data();
    task->owner = room;
    task->transparent = -1;
    palette = colours;
    if (!p.has_hidden_pixels())
        return task;

    const std::uint8_t hidden = std::uint8_t(room->transparent);
    std::array<bool, 256> drawn_colour{};
    for (std::size_t i = 0; i < p.pixels.size(); ++i)
        if (p.drawn[i])
            drawn_colour[p.pixels[i]] = true;
    task->transparent = hidden;
    if (!drawn_colour[hidden])
        return task;
    const auto free = std::find(drawn_colour.begin(), drawn_colour.end(), false);
    if (free == drawn_colour.end()) {
        why = "the picture draws all 256 colours and has pixels the room shows through, which one indexed PNG "
              "cannot hold";
        return nullptr;
    }
    const std::uint8_t stand_in = std::uint8_t(free - drawn_colour.begin());
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(p.pixels);
    for (std::size_t i = 0; i < pixels->size(); ++i)
        if (!p.drawn[i])
            (*pixels)[i] = stand_in;
    auto own = std::make_shared<std::vector<rgb8>>(*colours);
    (*own)[stand_in] = (*own)[hidden];
    palette = std::move(own);
    task->pixels = pixels->data();
    task->owner = std::move(pixels);
    task->transparent = stand_in;
    return task;
}

std::string refuse(export_run &run, room_result &result, const std::string &why)
{
    std::fprintf(run.err, "%s: %s\n", export_program_name, why.c_str());
    result.info.error = why;
    ++run.totals.rooms_refused;
    return why;
}

}   // namespace

bool walk_rooms(export_run &run, const lec_data &file, std::vector<room_result> &results)
{
    bool ok = true;
    const unsigned char *const data = file.data.get();
    const std::vector<int> numbers = loff_room_numbers(data, file.size, file.index);
    std::set<int> seen;
    for (std::size_t r = 0; r < file.index.rooms.size() && !run.writer.failed(); ++r) {
        const int number = numbers[r] >= 0 ? numbers[r] : int(r);
        outcome<room_images> decoded = decode_room_images(data, file.size, file.index.rooms[r].room_start, number);
        if (decoded.ok() && !decoded.value.has_pictures)
            continue;
        room_result &result = results.emplace_back();
        manifest_room &info = result.info;
        info.number = number;
        if (!decoded.ok()) {
            refuse(run, result, decoded.error);
            ok = false;
            continue;
        }
        // Two rooms of one number would write the same files.
        if (!seen.insert(number).second) {
            refuse(run, result, "room " + std::to_string(number) + ": an earlier room of the file has this number");
            ok = false;
            continue;
        }
        std::set<std::pair<int, int>> states;
        for (const room_object &o : decoded.value.objects)
            if (!states.insert({o.id, o.state}).second) {
                refuse(run, result,
                       "room " + std::to_string(number) + ": object " + std::to_string(o.id) +
                           " has two pictures of state " + std::to_string(o.state));
                ok = false;
                break;
            }
        if (!info.error.empty())
            continue;

        const shared_room room = std::make_shared<const room_images>(std::move(decoded.value));
        const auto colours = std::make_shared<const std::vector<rgb8>>(room->palette.begin(), room->palette.end());
        info.decoded = true;
        info.width = room->width;
        info.height = room->height;
        info.codecs = room->codecs;
        info.transparent = room->transparent;
        info.background = room_background_file_name(number);
        const std::shared_ptr<png_task> background = background_task(room, number);
        result.background = background;
        queue_png(run, background, colours);
        for (const room_object &o : room->objects) {
            const manifest_room_object numbers_of{o.id,
                                                  o.state,
                                                  o.x,
                                                  o.y,
                                                  o.picture.width,
                                                  o.picture.height,
                                                  room_object_file_name(number, o.id, o.state)};
            shared_palette palette;
            std::string why;
            std::shared_ptr<png_task> task = object_task(room, o, colours, palette, why);
            if (!task) {
                std::fprintf(run.err, "%s: room %d, object %d state %d: %s\n", export_program_name, number, o.id,
                             o.state, why.c_str());
                ok = false;
                continue;
            }
            task->names.push_back(numbers_of.file);
            result.objects.push_back(room_result::object_cell{numbers_of, task});
            queue_png(run, task, palette);
        }
    }
    return ok;
}

void gather_rooms(std::vector<room_result> &results, std::FILE *err, export_totals &totals, export_outcome &outcome)
{
    std::vector<manifest_room> &rooms = outcome.rooms.emplace();
    for (room_result &result : results) {
        manifest_room &info = result.info;
        if (result.background && !result.background->skipped) {
            if (result.background->ok) {
                ++totals.rooms;
                totals.png_bytes += result.background->png_bytes;
            } else {
                std::fprintf(err, "%s: room %d, background: %s\n", export_program_name, info.number,
                             result.background->error.c_str());
                info.background.reset();
                outcome.ok = false;
            }
        }
        for (const room_result::object_cell &cell : result.objects) {
            if (cell.task->skipped)
                continue;
            if (!cell.task->ok) {
                std::fprintf(err, "%s: room %d, object %d state %d: %s\n", export_program_name, info.number,
                             cell.numbers.id, cell.numbers.state, cell.task->error.c_str());
                outcome.ok = false;
                continue;
            }
            ++totals.object_pictures;
            totals.png_bytes += cell.task->png_bytes;
            info.objects.push_back(cell.numbers);
        }
        rooms.push_back(std::move(info));
    }
}
