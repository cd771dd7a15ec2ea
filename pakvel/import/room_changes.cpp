// From the export's room pictures to new image blocks: each listed room is
// decoded as it stands, each of its PNG files read and matched against the
// room's palette, and a picture that differs gets a new SMAP (only its
// changed strips coded again) inside a new RMIM or OBIM. The rooms are read
// side by side; the first refusal in the manifest's order is the one given.
#include "room_changes.h"

#include "blocks.h"
#include "import.h"
#include "os_file.h"
#include "room_encode.h"
#include "task_pool.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

// The readers below refuse by throwing; the public functions at the end
// turn that into an outcome.
room_picture room_png_picture_or_refuse(const png_picture &png, const png_transparency &marks,
                                        const room_palette &palette, const room_picture &before, int transparent,
                                        bool object, const std::string &file);

namespace {

struct refusal {
    std::string message;
};

[[noreturn]] void refuse(std::string message)
{
    throw refusal{std::move(message)};
}

std::string hex(const rgb8 &c)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

std::uint32_t be32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

std::string pixel_name(std::size_t k, std::size_t width)
{
    return "pixel (" + std::to_string(k % width) + ", " + std::to_string(k / width) + ")";
}

// The bytes of `dir`/`name`, or false when the file is not there.
bool read_picture_file(const std::string &dir, const std::string &name, std::vector<std::uint8_t> &bytes)
{
    const std::string path = dir + "/" + name;
    const unique_fd fd(open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT)
            return false;
        refuse(path + ": " + std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        refuse(path + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        refuse(path + ": not a regular file");
    if (std::uint64_t(info.st_size) > (std::uint64_t(256) << 20))
        refuse(path + ": the file is too large for a room picture");
    bytes.resize(std::size_t(info.st_size));
    if (const int code = read_all(fd.get(), bytes.data(), bytes.size()); code != 0)
        refuse(path + ": " + std::strerror(code));
    return true;
}

// Where a room's pictures lie: the SMAP of each, and the block that is
// replaced around it (RMIM for the background, OBIM for an object).
struct picture_place {
    int object = -1, state = 0;
    std::size_t smap = no_block;
    std::size_t outer = no_block;
};

// The blocks of data[first, end), each checked to fit.
std::vector<std::size_t> children(const unsigned char *data, std::size_t first, std::size_t end)
{
    std::vector<std::size_t> out;
    for (std::size_t at = first; at < end && end - at >= block_header_size;) {
        const std::size_t size = read_be32(data + at + 4);
        if (size < block_header_size || size > end - at)
            break;
        out.push_back(at);
        at += size;
    }
    return out;
}

std::size_t end_of(const unsigned char *data, std::size_t block)
{
    return block + read_be32(data + block + 4);
}

std::size_t smap_in(const unsigned char *data, std::size_t image)
{
    for (const std::size_t c : children(data, image + block_header_size, end_of(data, image)))
        if (tag_is(data + c, "SMAP"))
            return c;
    return no_block;
}

int hex_digit(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The places of the pictures of a ROOM that decoded (so its blocks fit).
std::vector<picture_place> picture_places(const unsigned char *data, std::size_t room)
{
    std::vector<picture_place> places;
    for (const std::size_t c : children(data, room + block_header_size, end_of(data, room))) {
        if (tag_is(data + c, "RMIM")) {
            for (const std::size_t image : children(data, c + block_header_size, end_of(data, c)))
                if (tag_is(data + image, "IM00")) {
                    places.push_back({-1, 0, smap_in(data, image), c});
                    break;
                }
        } else if (tag_is(data + c, "OBIM")) {
            int id = -1;
            for (const std::size_t image : children(data, c + block_header_size, end_of(data, c))) {
                const unsigned char *t = data + image;
                if (tag_is(t, "IMHD") && read_be32(t + 4) >= block_header_size + 2)
                    id = t[8] | (t[9] << 8);
                const int high = hex_digit(t[2]), low = hex_digit(t[3]);
                if (t[0] == 'I' && t[1] == 'M' && high >= 0 && low >= 0)
                    places.push_back({id, high * 16 + low, smap_in(data, image), c});
            }
        }
    }
    return places;
}

// The ROOM block of data[0, size) that holds `position`, or no_block.
std::size_t room_around(const unsigned char *data, std::size_t size, std::size_t position)
{
    if (!block_has_tag(data, size, 0, "LECF") || size < block_header_size)
        return no_block;
    const std::size_t lecf_end = std::min<std::size_t>(size, read_be32(data + 4));
    for (const std::size_t lflf : children(data, block_header_size, lecf_end)) {
        if (position < lflf || position >= end_of(data, lflf))
            continue;
        for (const std::size_t c : children(data, lflf + block_header_size, end_of(data, lflf)))
            if (tag_is(data + c, "ROOM") && position >= c && position < end_of(data, c))
                return c;
    }
    return no_block;
}

bool drawn_at(const room_picture &p, std::size_t i)
{
    return p.drawn.empty() || p.drawn[i] != 0;
}

bool same_picture(const room_picture &a, const room_picture &b)
{
    if (a.width != b.width || a.height != b.height || a.pixels != b.pixels)
        return false;
    if (a.drawn.empty() && b.drawn.empty())
        return true;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        if (drawn_at(a, i) != drawn_at(b, i))
            return false;
    return true;
}

std::string picture_words(int room, int object, int state)
{
    return "room " + std::to_string(room) +
           (object < 0 ? ", background" : ", object " + std::to_string(object) + " state " + std::to_string(state));
}

// What one room's pictures change.
struct room_found {
    std::vector<block_replacement> blocks;
    std::vector<changed_room_picture> report;
};

room_found collect_room(const lec_data &file, const manifest_room_entry &entry, std::size_t room_at,
                        const std::string &dir, const std::string &differs)
{
    room_found found;
    const unsigned char *const data = file.data.get();
    // A room the export refused (damaged, or a number or object state given
    // twice) has no pictures to take back.
    if (!entry.decoded)
        return found;
    outcome<room_images> decoded = decode_room_images(data, file.size, room_at, entry.number);
    const std::string name = "room " + std::to_string(entry.number);
    if (!decoded.ok() || !decoded.value.has_pictures)
        refuse(differs + name + " is refused, the manifest describes it" +
               (decoded.ok() ? std::string() : ": " + decoded.error));
    // Kept for the check of the new file, the changed pictures put in.
    const auto expected = std::make_shared<room_images>(std::move(decoded.value));
    room_images &room = *expected;
    if (room.width != entry.width || room.height != entry.height)
        refuse(differs + name + " is " + std::to_string(room.width) + " x " + std::to_string(room.height) +
               " pixels, the manifest says " + std::to_string(entry.width) + " x " + std::to_string(entry.height));
    if (room.transparent != entry.transparent)
        refuse(differs + name + "'s transparent colour is " + std::to_string(room.transparent) +
               ", the manifest says " + std::to_string(entry.transparent));

    const std::vector<picture_place> places = picture_places(data, room_at);
    auto place_of = [&](int object, int state) -> const picture_place * {
        for (const picture_place &p : places)
            if (p.object == object && (object < 0 || p.state == state))
                return &p;
        return nullptr;
    };
    auto stored_of = [&](int object, int state) -> room_picture * {
        if (object < 0)
            return &room.background;
        for (room_object &o : room.objects)
            if (o.id == object && o.state == state)
                return &o.picture;
        return nullptr;
    };

    // The new SMAP blocks by their old positions, for each block replaced.
    std::map<std::size_t, std::map<std::size_t, std::vector<std::uint8_t>>> by_outer;
    std::map<std::size_t, std::string> outer_names;
    std::vector<std::pair<room_picture *, room_picture>> wanted;   // each changed picture's new state
    std::vector<std::uint8_t> bytes;
    png_picture png;
    for (const manifest_room_picture &listed : entry.pictures) {
        const std::string what = picture_words(entry.number, listed.object, listed.state);
        room_picture *stored = stored_of(listed.object, listed.state);
        const picture_place *place = place_of(listed.object, listed.state);
        if (!stored || !place || place->smap == no_block)
            refuse(differs + listed.file + " names " + what + ", which the LEC file does not hold");
        if (stored->width != listed.width || stored->height != listed.height)
            refuse(differs + listed.file + " is " + std::to_string(stored->width) + " x " +
                   std::to_string(stored->height) + " pixels in the LEC file, the manifest says " +
                   std::to_string(listed.width) + " x " + std::to_string(listed.height));
        if (!read_picture_file(dir, listed.file, bytes))
            continue;   // a picture left out is left as it is
        if (const std::string why = read_png_into(bytes, png); !why.empty())
            refuse(dir + "/" + listed.file + ": " + why);
        if (png.width != std::uint32_t(stored->width) || png.height != std::uint32_t(stored->height))
            refuse(listed.file + " is " + std::to_string(png.width) + " x " + std::to_string(png.height) + " pixels, " +
                   what + " is " + std::to_string(stored->width) + " x " + std::to_string(stored->height) +
                   ": a room picture keeps its size");
        const png_transparency marks = png.indexed ? png_transparent_indices(bytes) : png_transparency{};
        room_picture next = room_png_picture_or_refuse(png, marks, room.palette, *stored, room.transparent,
                                                       listed.object >= 0, listed.file);
        if (same_picture(next, *stored))
            continue;
        outcome<smap_rewrite> coded =
            rewrite_smap(data, file.size, place->smap, *stored, next, room.transparent, listed.object >= 0);
        if (!coded.ok())
            refuse(listed.file + ": " + what + ": " + coded.error);
        changed_room_picture &report = found.report.emplace_back();
        report.file = listed.file;
        report.room = entry.number;
        report.object = listed.object;
        report.state = listed.state;
        report.strips = std::size_t(stored->width / 8);
        report.strips_changed = coded.value.strips_changed;
        report.old_bytes = read_be32(data + place->smap + 4);
        report.new_bytes = coded.value.block.size();
        by_outer[place->outer][place->smap] = std::move(coded.value.block);
        outer_names[place->outer] =
            listed.object < 0 ? name + " background" : name + ", object " + std::to_string(listed.object);
        wanted.emplace_back(stored, std::move(next));
    }
    if (by_outer.empty())
        return found;

    // The room as it must decode afterwards: every picture, changed or not.
    for (auto &[stored, next] : wanted)
        *stored = std::move(next);
    for (const auto &[outer, inside] : by_outer) {
        outcome<std::vector<std::uint8_t>> block = rebuild_block(data, file.size, outer, inside);
        if (!block.ok())
            refuse(name + ": " + block.error);
        block_replacement &replacement = found.blocks.emplace_back();
        replacement.position = outer;
        replacement.bytes = std::move(block.value);
        replacement.name = outer_names[outer];
    }
    // One check for the room, on its first replaced block: the room around
    // it decodes to every picture as asked for.
    const int number = entry.number;
    found.blocks.front().check = [expected, number](const unsigned char *lec, std::size_t size,
                                                    std::size_t block) -> std::string {
        const std::size_t at = room_around(lec, size, block);
        if (at == no_block)
            return "room " + std::to_string(number) + ": the new file has no ROOM around its pictures";
        const outcome<room_images> again = decode_room_images(lec, size, at, number);
        if (!again.ok())
            return again.error;
        if (!same_picture(again.value.background, expected->background))
            return "room " + std::to_string(number) + ": the background decodes to another picture";
        if (again.value.objects.size() != expected->objects.size())
            return "room " + std::to_string(number) + ": its object pictures are not those it had";
        for (std::size_t i = 0; i < expected->objects.size(); ++i) {
            const room_object &a = again.value.objects[i], &b = expected->objects[i];
            if (a.id != b.id || a.state != b.state || !same_picture(a.picture, b.picture))
                return "room " + std::to_string(number) + ", object " + std::to_string(b.id) + " state " +
                       std::to_string(b.state) + ": decodes to another picture";
        }
        return {};
    };
    return found;
}

}   // namespace

png_transparency png_transparent_indices(std::span<const std::uint8_t> bytes)
{
    png_transparency marks;
    for (std::size_t at = 8; bytes.size() >= 12 && at <= bytes.size() - 12;) {
        const std::uint32_t length = be32(bytes.data() + at);
        if (length > bytes.size() - at - 12)
            break;
        const std::uint8_t *type = bytes.data() + at + 4;
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0)
            break;
        if (std::memcmp(type, "tRNS", 4) == 0) {
            for (std::size_t i = 0; i < length && i < 256; ++i) {
                marks.hidden[i] = type[4 + i] == 0;
                marks.partial[i] = type[4 + i] != 0 && type[4 + i] != 255;
            }
            break;
        }
        at += std::size_t(length) + 12;
    }
    return marks;
}

room_picture room_png_picture_or_refuse(const png_picture &png, const png_transparency &marks,
                                        const room_palette &palette, const room_picture &before, int transparent,
                                        bool object, const std::string &file)
{
    room_picture out;
    out.width = int(png.width);
    out.height = int(png.height);
    const std::size_t count = std::size_t(png.width) * png.height;
    out.pixels.resize(count);
    std::vector<std::uint8_t> drawn;
    bool hides = false;
    auto hide = [&](std::size_t k) {
        if (!object)
            refuse(file + ": " + pixel_name(k, png.width) + " is transparent; a background shows every pixel");
        if (transparent < 0)
            refuse(file + ": " + pixel_name(k, png.width) +
                   " is transparent, but the room has no transparent colour (TRNS)");
        if (!hides) {
            drawn.assign(count, 1);
            hides = true;
        }
        drawn[k] = 0;
        out.pixels[k] = std::uint8_t(transparent);
    };
    const bool had = before.pixels.size() == count;
    const bool marked = std::find(marks.hidden.begin(), marks.hidden.end(), true) != marks.hidden.end() ||
                        std::find(marks.partial.begin(), marks.partial.end(), true) != marks.partial.end();
    if (png.indexed && !marked) {
        out.pixels.assign(png.pixels.begin(), png.pixels.begin() + std::ptrdiff_t(count));
    } else if (png.indexed) {
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint8_t v = png.pixels[k];
            if (marks.partial[v])
                refuse(file + ": " + pixel_name(k, png.width) + " is colour " + std::to_string(v) +
                       ", which is partly transparent; only fully transparent (the room) or opaque pixels name a "
                       "room colour");
            if (marks.hidden[v])
                hide(k);
            else
                out.pixels[k] = v;
        }
    } else {
        // Colours to indices, each looked up once.
        std::map<std::uint32_t, std::vector<std::uint8_t>> indices_of;
        for (std::size_t m = 0; m < palette.size(); ++m)
            indices_of[std::uint32_t(palette[m].r) << 16 | std::uint32_t(palette[m].g) << 8 | palette[m].b].push_back(
                std::uint8_t(m));
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint8_t *p = png.pixels.data() + 4 * k;
            if (p[3] == 0) {
                hide(k);
                continue;
            }
            const rgb8 colour{p[0], p[1], p[2]};
            std::string message = file + ": " + pixel_name(k, png.width) + " has the colour " + hex(colour);
            if (p[3] != 255)
                refuse(message + " at alpha " + std::to_string(p[3]) +
                       "; only fully transparent (the room) or opaque pixels name a room colour");
            const auto found = indices_of.find(std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
            if (found != indices_of.end()) {
                const std::vector<std::uint8_t> &same = found->second;
                out.pixels[k] = had && std::find(same.begin(), same.end(), before.pixels[k]) != same.end()
                                    ? before.pixels[k]
                                    : same.front();
                continue;
            }
            std::vector<std::pair<int, std::uint8_t>> nearest;
            for (std::size_t m = 0; m < palette.size(); ++m) {
                const int dr = palette[m].r - colour.r, dg = palette[m].g - colour.g, db = palette[m].b - colour.b;
                nearest.emplace_back(dr * dr + dg * dg + db * db, std::uint8_t(m));
            }
            std::stable_sort(nearest.begin(), nearest.end(),
                             [](const auto &a, const auto &b) { return a.first < b.first; });
            message += ", which is not in the room's palette; nearest are";
            for (std::size_t n = 0; n < 3; ++n)
                message += std::string(n == 0 ? " index " : ", index ") + std::to_string(nearest[n].second) + " (" +
                           hex(palette[nearest[n].second]) + ")";
            refuse(message);
        }
    }
    out.drawn = std::move(drawn);
    return out;
}

room_changes collect_room_changes_or_refuse(const lec_data &file, const import_manifest &manifest,
                                            const std::string &dir, const std::string &lec_name)
{
    room_changes changes;
    if (manifest.rooms.empty())
        return changes;
    const std::string differs = "manifest.json does not describe " + lec_name + ": ";
    const std::vector<int> numbers = loff_room_numbers(file.data.get(), file.size, file.index);
    std::map<int, std::size_t> room_at;
    for (std::size_t r = 0; r < file.index.rooms.size(); ++r)
        room_at.emplace(numbers[r] >= 0 ? numbers[r] : int(r), file.index.rooms[r].room_start);
    std::vector<std::size_t> where(manifest.rooms.size());
    for (std::size_t n = 0; n < manifest.rooms.size(); ++n) {
        if (!manifest.rooms[n].decoded)
            continue;
        const auto found = room_at.find(manifest.rooms[n].number);
        if (found == room_at.end())
            refuse(differs + "it lists room " + std::to_string(manifest.rooms[n].number) +
                   ", which the LEC file has not");
        where[n] = found->second;
    }

    std::vector<room_found> found(manifest.rooms.size());
    std::vector<std::string> refusals(manifest.rooms.size());
    std::atomic<std::size_t> first_refused{manifest.rooms.size()};
    {
        const unsigned cores = std::thread::hardware_concurrency();
        task_pool pool(cores > 1 ? std::min(cores, 8u) : 0);
        for (std::size_t n = 0; n < manifest.rooms.size(); ++n)
            pool.submit([&, n] {
                if (n > first_refused.load())
                    return;
                try {
                    found[n] = collect_room(file, manifest.rooms[n], where[n], dir, differs);
                } catch (const refusal &why) {
                    refusals[n] = why.message;
                    std::size_t was = first_refused.load();
                    while (n < was && !first_refused.compare_exchange_weak(was, n)) {}
                } catch (const std::bad_alloc &) {
                    refusals[n] = "room " + std::to_string(manifest.rooms[n].number) + ": Not enough memory";
                    std::size_t was = first_refused.load();
                    while (n < was && !first_refused.compare_exchange_weak(was, n)) {}
                }
            });
        pool.wait();
    }
    if (first_refused.load() < manifest.rooms.size())
        refuse(refusals[first_refused.load()]);
    for (room_found &room : found) {
        for (block_replacement &b : room.blocks)
            changes.blocks.push_back(std::move(b));
        for (changed_room_picture &r : room.report)
            changes.report.push_back(std::move(r));
    }
    std::stable_sort(changes.blocks.begin(), changes.blocks.end(),
                     [](const block_replacement &a, const block_replacement &b) { return a.position < b.position; });
    return changes;
}

outcome<room_picture> room_png_picture(const png_picture &png, const png_transparency &marks,
                                       const room_palette &palette, const room_picture &before, int transparent,
                                       bool object, const std::string &file)
{
    try {
        return {room_png_picture_or_refuse(png, marks, palette, before, transparent, object, file), {}};
    } catch (const refusal &why) {
        return failure{why.message};
    }
}

outcome<room_changes> collect_room_changes(const lec_data &file, const import_manifest &manifest,
                                           const std::string &dir, const std::string &lec_name)
{
    try {
        return {collect_room_changes_or_refuse(file, manifest, dir, lec_name), {}};
    } catch (const refusal &why) {
        return failure{why.message};
    }
}
