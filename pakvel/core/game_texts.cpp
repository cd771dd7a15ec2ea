// The scripts of a LEC file in file order. Within an LFLF the ROOM comes
// first, so a room's local, entry, exit and object scripts come before the
// global scripts stored after it.
#include "game_texts.h"
#include "costume_data.h"
#include "room_image.h"
#include "text_codec.h"

#include <map>

namespace {

struct child {
    std::size_t at = 0, size = 0;
    char tag[5] = {};
};

// The blocks lying in data[first, end), or the reason they cannot be read.
std::string children(const unsigned char *data, std::size_t first, std::size_t end, std::vector<child> &out)
{
    out.clear();
    std::size_t at = first;
    while (at < end) {
        if (end - at < block_header_size)
            return "a block header cut short at byte " + std::to_string(at);
        const std::size_t size = read_be32(data + at + 4);
        if (size < block_header_size || size > end - at)
            return "the block at byte " + std::to_string(at) + " has a size that does not fit where it lies";
        child c;
        c.at = at;
        c.size = size;
        for (int i = 0; i < 4; ++i)
            c.tag[i] = char(data[at + std::size_t(i)]);
        out.push_back(c);
        at += size;
    }
    return {};
}

bool is(const child &c, const char *tag)
{
    return c.tag[0] == tag[0] && c.tag[1] == tag[1] && c.tag[2] == tag[2] && c.tag[3] == tag[3];
}

void walk_code(script_version version, const unsigned char *lec, game_script &s)
{
    outcome<script_walk> walked = walk_script(version, lec + s.code, s.code_size);
    if (walked.ok())
        s.walk = std::move(walked.value);
    else
        s.error = walked.error;
}

// An object's code block: its verb code and its name.
void object_scripts(script_version version, const unsigned char *lec, const child &obcd, int room,
                    std::vector<game_script> &out)
{
    std::vector<child> parts;
    game_script verbs, name;
    verbs.kind = script_kind::verbs;
    name.kind = script_kind::object_name;
    verbs.room = name.room = room;
    verbs.block = name.block = obcd.at;
    const std::string why = children(lec, obcd.at + block_header_size, obcd.at + obcd.size, parts);
    int id = -1;
    for (const child &p : parts)
        if (is(p, "CDHD") && p.size >= block_header_size + 2)
            id = lec[p.at + 8] | (lec[p.at + 9] << 8);
    verbs.number = name.number = id;
    if (!why.empty() || id < 0) {
        verbs.error = why.empty() ? "the object has no CDHD block with its id" : why;
        // Numbered by its position: without its id it has no other name.
        verbs.number = name.number = -int(obcd.at);
        out.push_back(std::move(verbs));
        return;
    }
    for (const child &p : parts) {
        if (is(p, "VERB")) {
            verbs.verb = p.at;
            const std::size_t body = p.at + block_header_size, end = p.at + p.size;
            std::size_t at = body;
            while (at < end && lec[at] != 0)
                at += 3;
            if (at >= end) {
                verbs.error = "its verb table has no end";
            } else {
                verbs.verb_table = at + 1 - body;
                verbs.code = at + 1;
                verbs.code_size = end - verbs.code;
                walk_code(version, lec, verbs);
            }
            out.push_back(std::move(verbs));
            verbs = game_script{};
        } else if (is(p, "OBNA")) {
            name.code = p.at + block_header_size;
            name.code_size = p.size - block_header_size;
            const std::size_t length = text_end(lec + name.code, name.code_size, version);
            if (length == name.code_size)
                name.error = "its name has no end";
            else
                name.walk.texts.push_back(script_text{0, length, 0});
            out.push_back(std::move(name));
            name = game_script{};
        }
    }
}

}   // namespace

std::size_t game_texts::text_count() const
{
    std::size_t n = 0;
    for (const game_script &s : scripts)
        n += s.error.empty() ? s.walk.texts.size() : 0;
    return n;
}

std::size_t game_texts::refused_count() const
{
    std::size_t n = 0;
    for (const game_script &s : scripts)
        n += s.error.empty() ? 0 : 1;
    return n;
}

script_version file_script_version(const unsigned char *lec, std::size_t size, const lec_index &walk)
{
    for (const costume_entry &c : walk.costumes) {
        const costume_data_result decoded = decode_costume_data(lec, size, c.costume);
        if (decoded.ok())
            return decoded.value.mode == MODE_DOTT ? script_version::v6 : script_version::v5;
    }
    for (const room_record &r : walk.rooms)
        if (r.palette != no_block)
            return block_has_tag(lec, size, r.palette, "APAL") ? script_version::v6 : script_version::v5;
    return script_version::v5;
}

outcome<game_texts> find_game_texts(const unsigned char *lec, std::size_t size, const lec_index &walk,
                                    const unsigned char *index, std::size_t index_size)
{
    outcome<game_texts> result;
    game_texts &texts = result.value;
    texts.version = file_script_version(lec, size, walk);
    const std::vector<int> numbers = loff_room_numbers(lec, size, walk);

    // Global scripts by where they lie: DSCR's entries count from their
    // room's ROOM block.
    std::map<std::size_t, int> global_numbers;
    if (index) {
        const outcome<index_directories> dirs = read_index_file(index, index_size);
        if (!dirs.ok()) {
            result.error = "the index file: " + dirs.error;
            return result;
        }
        std::map<int, std::size_t> room_starts;
        for (std::size_t r = 0; r < walk.rooms.size(); ++r)
            if (numbers[r] >= 0)
                room_starts.emplace(numbers[r], walk.rooms[r].room_start);
        for (const index_directory &d : dirs.value.directories) {
            if (std::string(d.tag) != "DSCR")
                continue;
            for (std::size_t i = 0; i < d.count; ++i) {
                if (!d.used(index, i))
                    continue;
                const auto room = room_starts.find(d.room(index, i));
                if (room != room_starts.end())
                    global_numbers.emplace(room->second + d.offset(index, i), int(i));
            }
        }
    }

    std::vector<child> lflf_parts, room_parts;
    for (std::size_t r = 0; r < walk.rooms.size(); ++r) {
        const room_record &room = walk.rooms[r];
        const int number = numbers[r];
        std::string why =
            children(lec, room.lflf_start + block_header_size, room.lflf_start + room.lflf_size, lflf_parts);
        if (why.empty())
            why = children(lec, room.room_start + block_header_size, room.room_start + room.room_size, room_parts);
        if (!why.empty()) {
            result.error = "room " + std::to_string(number) + ": " + why;
            return result;
        }
        for (const child &c : room_parts) {
            game_script s;
            s.room = number;
            s.block = c.at;
            s.code = c.at + block_header_size;
            s.code_size = c.size - block_header_size;
            if (is(c, "LSCR")) {
                s.kind = script_kind::local;
                if (s.code_size == 0) {
                    s.error = "the local script has no number";
                    s.number = -int(c.at);
                } else {
                    s.number = lec[s.code];
                    ++s.code;
                    --s.code_size;
                    walk_code(texts.version, lec, s);
                }
            } else if (is(c, "ENCD") || is(c, "EXCD")) {
                s.kind = is(c, "ENCD") ? script_kind::entry : script_kind::exit;
                walk_code(texts.version, lec, s);
            } else if (is(c, "OBCD")) {
                object_scripts(texts.version, lec, c, number, texts.scripts);
                continue;
            } else {
                continue;
            }
            texts.scripts.push_back(std::move(s));
        }
        for (const child &c : lflf_parts) {
            if (!is(c, "SCRP"))
                continue;
            game_script s;
            s.kind = script_kind::global;
            s.room = number;
            s.block = c.at;
            s.code = c.at + block_header_size;
            s.code_size = c.size - block_header_size;
            const auto found = global_numbers.find(c.at);
            if (found == global_numbers.end()) {
                s.number = -int(c.at);
                s.error =
                    index ? "no DSCR entry of the index file names it" : "without the index file it has no number";
            } else {
                s.number = found->second;
                walk_code(texts.version, lec, s);
            }
            texts.scripts.push_back(std::move(s));
        }
    }
    return result;
}

std::string script_name(const game_script &s)
{
    const std::string room = "room " + std::to_string(s.room);
    // A block without a number is named by where it lies.
    const std::string number = s.number < 0 ? "at byte " + std::to_string(-s.number) : std::to_string(s.number);
    switch (s.kind) {
    case script_kind::global: return s.number < 0 ? room + " script " + number : "script " + number;
    case script_kind::local: return room + " local " + number;
    case script_kind::entry: return room + " entry";
    case script_kind::exit: return room + " exit";
    case script_kind::verbs: return room + " object " + number + " verbs";
    case script_kind::object_name: return room + " object " + number + " name";
    }
    return room;
}

std::string text_context(const game_script &s, std::size_t k)
{
    if (s.kind == script_kind::object_name)
        return script_name(s);
    return script_name(s) + " #" + std::to_string(k);
}
