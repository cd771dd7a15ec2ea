// From the export's folder to a list of picture changes: the LEC file's
// costumes must be those the manifest describes, each PNG's pixels become
// colour slots, and a picture is changed only where they differ from what
// the costume holds today.
#include "import.h"

#include "costume_data.h"
#include "os_file.h"
#include "sheet.h"
#include "task_pool.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>

namespace {

std::string hex(const rgb8 &c)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

// The bytes of `name` in the folder `dir` (open as `dir_fd`, or -1): true
// when read, false when it is not there. `bytes` keeps its memory from file
// to file.
outcome<bool> read_whole(int dir_fd, const std::string &dir, const std::string &name, std::vector<std::uint8_t> &bytes)
{
    auto path = [&] { return dir + "/" + name; };
    const unique_fd fd(dir_fd >= 0 ? openat_retrying(dir_fd, name.c_str(), O_RDONLY | O_CLOEXEC)
                                   : open_retrying(path().c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT)
            return {false, {}};
        return failure{path() + ": " + std::strerror(errno)};
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return failure{path() + ": " + std::strerror(errno)};
    if (!S_ISREG(info.st_mode))
        return failure{path() + ": not a regular file"};
    // Far more than any costume picture's PNG file.
    if (std::uint64_t(info.st_size) > (std::uint64_t(256) << 20))
        return failure{path() + ": the file is too large for a costume picture"};
    bytes.resize(std::size_t(info.st_size));
    if (const int code = read_all(fd.get(), bytes.data(), bytes.size()); code != 0)
        return failure{path() + ": " + std::strerror(code)};
    return {true, {}};
}

const char *mode_text(int mode)
{
    return mode == MODE_DOTT ? "DOTT" : "MI2";
}

// A picture's state: what the import compares and writes.
struct picture_state {
    int width = 0, height = 0, x = 0, y = 0;
    std::vector<std::uint8_t> pixels;
    bool operator==(const picture_state &) const = default;
};

// What the slots of one stored picture ask for.
struct picture_edits {
    std::vector<std::string> files;   // every slot showing it, in slot order
    std::vector<std::tuple<int, int>> slots;
    const picture_state *change = nullptr;   // the one new state, when a slot's differs
    std::string changed_file;
};

}   // namespace

outcome<std::vector<std::uint8_t>> png_slots(const png_picture &png, const std::vector<rgb8> &palette,
                                             const std::vector<std::uint8_t> &before, const std::string &file)
{
    const std::size_t count = std::size_t(png.width) * png.height;
    std::vector<std::uint8_t> slots(count);
    if (png.indexed) {
        for (std::size_t k = 0; k < count; ++k) {
            if (png.pixels[k] >= palette.size())
                return failure{file + ": pixel (" + std::to_string(k % png.width) + ", " +
                               std::to_string(k / png.width) + ") is colour slot " + std::to_string(png.pixels[k]) +
                               ", past the costume's " + std::to_string(palette.size()) + " colours"};
            slots[k] = png.pixels[k];
        }
        return {std::move(slots), {}};
    }
    // Colours to slots, each looked up once.
    std::map<std::uint32_t, std::vector<std::uint8_t>> slots_of;
    for (std::size_t m = 0; m < palette.size(); ++m)
        slots_of[std::uint32_t(palette[m].r) << 16 | std::uint32_t(palette[m].g) << 8 | palette[m].b].push_back(
            std::uint8_t(m));
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint8_t *p = png.pixels.data() + 4 * k;
        if (p[3] == 0) {
            slots[k] = 0;
            continue;
        }
        const rgb8 colour{p[0], p[1], p[2]};
        const auto found = slots_of.find(std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
        if (p[3] == 255 && found != slots_of.end()) {
            const std::vector<std::uint8_t> &same = found->second;
            const std::uint8_t had = before.size() == count ? before[k] : 0xFF;
            if (std::find(same.begin(), same.end(), had) != same.end())
                slots[k] = had;
            else {
                // An opaque pixel is a drawn colour where one has its RGB.
                const auto drawn = std::find_if(same.begin(), same.end(), [](std::uint8_t m) { return m != 0; });
                slots[k] = drawn != same.end() ? *drawn : same.front();
            }
            continue;
        }
        std::string message = file + ": pixel (" + std::to_string(k % png.width) + ", " +
                              std::to_string(k / png.width) + ") has the colour " + hex(colour);
        if (p[3] != 255) {
            message += " at alpha " + std::to_string(p[3]) +
                       "; only fully transparent (the background) or opaque "
                       "pixels name a costume colour";
            return failure{message};
        }
        std::vector<std::pair<int, std::uint8_t>> nearest;
        for (std::size_t m = 0; m < palette.size(); ++m) {
            const int dr = palette[m].r - colour.r, dg = palette[m].g - colour.g, db = palette[m].b - colour.b;
            nearest.emplace_back(dr * dr + dg * dg + db * db, std::uint8_t(m));
        }
        std::stable_sort(nearest.begin(), nearest.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        message += ", which is not in the costume's palette; nearest are";
        for (std::size_t n = 0; n < nearest.size() && n < 3; ++n)
            message += std::string(n == 0 ? " slot " : ", slot ") + std::to_string(nearest[n].second) + " (" +
                       hex(palette[nearest[n].second]) + ")";
        return failure{message};
    }
    return {std::move(slots), {}};
}

namespace {

// What one costume's pictures change, or why it is refused.
struct costume_changes {
    std::vector<picture_change> changes;
    std::vector<changed_picture> report;
    std::shared_ptr<const costume_data> decoded;   // kept when something changes
};

using listed_pictures = std::map<std::tuple<int, int>, const manifest_picture_entry *>;

outcome<costume_changes> collect_costume(const lec_data &file, const manifest_costume_entry &mc,
                                         const listed_pictures &listed, int dir_fd, const std::string &dir,
                                         const std::string &differs, std::size_t c, const room_palette &colours,
                                         bool palette_ok, const std::function<void()> &picture_read)
{
    costume_changes found;
    const std::string name = "costume " + std::to_string(c);
    if (mc.costume != int(c))
        return failure{differs + "its costume " + std::to_string(c) + " is numbered " + std::to_string(mc.costume)};
    const costume_entry &entry = file.index.costumes[c];
    bool decoded = palette_ok;
    costume_data_result cd =
        decoded ? decode_costume_data(file.data.get(), file.size, entry.costume) : costume_data_result{};
    decoded = decoded && cd.ok();
    if (!mc.decoded || !decoded) {
        if (mc.decoded != decoded)
            return failure{
                differs + name +
                (decoded ? " decodes, the manifest says it was refused" : " is refused, the manifest describes it")};
        if (!listed.empty())
            return failure{differs + "it lists pictures of " + name + ", which was refused"};
        return {std::move(found), {}};
    }
    const costume_data &costume = cd.value;
    const std::vector<rgb8> palette = costume_colors(costume, colours);
    if (mc.mode != mode_text(costume.mode))
        return failure{differs + name + " is of mode " + mode_text(costume.mode) + ", the manifest says " + mc.mode};
    if (mc.colors != costume.color_count)
        return failure{differs + name + " has " + std::to_string(costume.color_count) + " colours, the manifest says " +
                       std::to_string(mc.colors)};
    for (std::size_t m = 0; m < palette.size(); ++m)
        if (hex(palette[m]) != hex(mc.palette[m]))
            return failure{differs + name + "'s colour " + std::to_string(m) + " is " + hex(palette[m]) +
                           ", the manifest says " + hex(mc.palette[m])};

    const sheet_plan plan = plan_sheet(costume);
    for (const sheet_cell &cell : plan.cells)
        if (!listed.count(std::tuple(cell.table, cell.image)))
            return failure{differs + name + ", table " + std::to_string(cell.table) + ", image " +
                           std::to_string(cell.image) + " is in the LEC file, not in the manifest"};
    if (listed.size() != plan.cells.size())
        for (const auto &[slot, e] : listed)
            if (!costume.image(std::get<0>(slot), std::get<1>(slot)) ||
                !costume.image(std::get<0>(slot), std::get<1>(slot))->valid)
                return failure{differs + e->file + " names a picture the LEC file's " + name + " does not hold"};

    std::map<std::uint16_t, picture_edits> by_picture;
    std::vector<picture_state> states;
    states.reserve(plan.cells.size());
    std::vector<std::uint8_t> bytes;
    png_picture png;
    for (const sheet_cell &cell : plan.cells) {
        const manifest_picture_entry &e = *listed.at(std::tuple(cell.table, cell.image));
        const costume_picture &now = *cell.record;
        picture_edits &edits = by_picture[now.offset];
        edits.files.push_back(e.file);
        edits.slots.emplace_back(cell.table, cell.image);
        picture_read();
        const outcome<bool> read = read_whole(dir_fd, dir, e.file, bytes);
        if (!read.ok())
            return failure{read.error};
        if (!read.value)
            continue;   // a picture left out is left as it is
        if (const std::string why = read_png_into(bytes, png); !why.empty())
            return failure{dir + "/" + e.file + ": " + why};
        const bool same_size = png.width == now.width && png.height == now.height;
        if (!(e.width == now.width && e.height == now.height) &&
            !(std::uint32_t(e.width) == png.width && std::uint32_t(e.height) == png.height))
            return failure{differs + e.file + " is " + std::to_string(now.width) + " x " + std::to_string(now.height) +
                           " pixels in the LEC file, the manifest says " + std::to_string(e.width) + " x " +
                           std::to_string(e.height)};
        // Slots equal to the stored ones are all inside the palette: an
        // unchanged picture is known without building anything.
        if (png.indexed && same_size && e.x == now.x && e.y == now.y && png.pixels == now.pixels)
            continue;
        picture_state state;
        state.width = int(png.width);
        state.height = int(png.height);
        state.x = e.x;
        state.y = e.y;
        outcome<std::vector<std::uint8_t>> slots =
            png_slots(png, palette, same_size ? now.pixels : std::vector<std::uint8_t>{}, e.file);
        if (!slots.ok())
            return failure{slots.error};
        state.pixels = std::move(slots.value);
        if (state.width == now.width && state.height == now.height && state.x == now.x && state.y == now.y &&
            state.pixels == now.pixels)
            continue;
        if (state.width > 65535 || state.height > 65535)
            return failure{e.file + ": a costume picture is at most 65535 pixels a side"};
        if (edits.change && !(*edits.change == state))
            return failure{edits.changed_file + " and " + e.file + " show the same stored picture of " + name +
                           " and were edited differently: edit one of them only, or both alike"};
        if (!edits.change) {
            states.push_back(std::move(state));
            edits.change = &states.back();
            edits.changed_file = e.file;
        }
    }
    for (const sheet_cell &cell : plan.cells) {
        const costume_picture &now = *cell.record;
        picture_edits &edits = by_picture[now.offset];
        if (!edits.change || edits.files.empty())
            continue;
        picture_change &change = found.changes.emplace_back();
        change.costume = int(c);
        change.offset = now.offset;
        change.picture.width = std::uint16_t(edits.change->width);
        change.picture.height = std::uint16_t(edits.change->height);
        change.picture.x = std::int16_t(edits.change->x);
        change.picture.y = std::int16_t(edits.change->y);
        change.picture.pixels = std::move(edits.change->pixels);   // one change per stored picture
        changed_picture &report = found.report.emplace_back();
        report.file = edits.changed_file;
        report.costume = int(c);
        const auto at = std::find(edits.files.begin(), edits.files.end(), edits.changed_file) - edits.files.begin();
        std::tie(report.table, report.image) = edits.slots[std::size_t(at)];
        for (const std::string &f : edits.files)
            if (f != edits.changed_file)
                report.shared_with.push_back(f);
        edits.files.clear();   // one change per stored picture
    }
    if (!found.changes.empty()) {
        // The old pixels of a changed picture are not looked at again: their
        // memory goes to the next pictures rather than staying to the end.
        for (costume_picture &p : cd.value.pictures)
            if (std::any_of(found.changes.begin(), found.changes.end(),
                            [&](const picture_change &change) { return change.offset == p.offset; }))
                std::vector<std::uint8_t>().swap(p.pixels);
        found.decoded = std::make_shared<const costume_data>(std::move(cd.value));
    }
    return {std::move(found), {}};
}

}   // namespace

outcome<collected_changes> collect_changes(const lec_data &file, const import_manifest &manifest,
                                           const std::string &dir, const std::string &lec_name,
                                           const std::function<void(std::size_t)> &progress)
{
    const std::size_t costume_count = file.index.costumes.size();
    const std::string differs = "manifest.json does not describe " + lec_name + ": ";
    if (std::size_t(manifest.costume_count) != costume_count)
        return failure{differs + "it lists " + std::to_string(manifest.costume_count) +
                       " costumes, the LEC file holds " + std::to_string(costume_count)};
    if (manifest.costumes.size() != costume_count)
        return failure{differs + "it describes " + std::to_string(manifest.costumes.size()) + " of its " +
                       std::to_string(costume_count) + " costumes"};

    // The manifest's pictures by costume and slot.
    std::vector<listed_pictures> listed(costume_count);
    for (const manifest_picture_entry &e : manifest.images) {
        if (std::size_t(e.costume) >= costume_count)
            return failure{differs + e.file + " is of costume " + std::to_string(e.costume) +
                           ", which the LEC file has not"};
        if (!listed[std::size_t(e.costume)].emplace(std::tuple(e.table, e.image), &e).second)
            return failure{"manifest.json lists costume " + std::to_string(e.costume) + ", table " +
                           std::to_string(e.table) + ", image " + std::to_string(e.image) + " twice"};
    }

    // A costume of a room without a palette has the colours of the one
    // before it, as in the export; worked out in file order first, so that
    // the costumes can then be read side by side.
    std::vector<room_palette> colours(costume_count);
    std::vector<char> palette_ok(costume_count, 1);
    room_palette last{};
    for (std::size_t c = 0; c < costume_count; ++c) {
        const costume_entry &entry = file.index.costumes[c];
        if (entry.palette != no_block) {
            const palette_result room = decode_palette_block(file.data.get(), file.size, entry.palette);
            if (room.ok())
                last = room.value;
            palette_ok[c] = room.ok();
        }
        colours[c] = last;
    }

    // The pictures are opened relative to their folder, not each by its
    // whole path; where the folder cannot be opened so, by their paths.
    const unique_fd folder(open_retrying(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));

    // Each costume alone on the helper threads; the first refusal in file
    // order is the one given, as if they had been read one after another.
    std::vector<outcome<costume_changes>> found(costume_count);
    std::atomic<std::size_t> first_refused{costume_count};
    std::mutex progress_lock;
    std::size_t done = 0;
    auto picture_read = [&] {
        if (!progress)
            return;
        const std::lock_guard lock(progress_lock);
        progress(++done);
    };
    {
        const unsigned cores = std::thread::hardware_concurrency();
        task_pool pool(cores > 1 ? std::min(cores, 8u) : 0);
        for (std::size_t c = 0; c < costume_count; ++c)
            pool.submit([&, c] {
                if (c > first_refused.load())
                    return;   // a costume before it is refused already
                found[c] = collect_costume(file, manifest.costumes[c], listed[c], folder.get(), dir, differs, c,
                                           colours[c], palette_ok[c] != 0, picture_read);
                if (!found[c].ok()) {
                    std::size_t was = first_refused.load();
                    while (c < was && !first_refused.compare_exchange_weak(was, c)) {}
                }
            });
        pool.wait();
    }
    if (first_refused.load() < costume_count)
        return failure{found[first_refused.load()].error};

    collected_changes collected;
    collected.decoded.resize(costume_count);
    for (std::size_t c = 0; c < costume_count; ++c) {
        costume_changes &mine = found[c].value;
        for (picture_change &change : mine.changes)
            collected.changes.push_back(std::move(change));
        for (changed_picture &report : mine.report)
            collected.report.push_back(std::move(report));
        collected.decoded[c] = std::move(mine.decoded);
    }
    return {std::move(collected), {}};
}
