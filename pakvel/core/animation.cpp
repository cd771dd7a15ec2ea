// The animation engine: records start limbs on windows of the command array,
// frames draw each limb's picture, the limbs' state decides where the loop is.
#include "animation.h"

#include <algorithm>
#include <new>

namespace {

bool has(const costume_data &c, std::size_t offset, std::size_t count)
{
    return offset <= c.block_size && count <= c.block_size - offset;
}

std::uint16_t u16(const costume_data &c, std::size_t offset)
{
    return std::uint16_t(c.block[offset] | (c.block[offset + 1] << 8));
}

std::string record_message(int record, const std::string &what)
{
    return "record " + std::to_string(record) + " " + what;
}

bool record_defined(const costume_data &c, int record)
{
    return record >= 0 && std::size_t(record) < c.record_table.size() && c.record_table[std::size_t(record)] != 0;
}

// Defined and not empty; a mask outside the block counts, so that playing
// the record reports the damage.
bool record_listed(const costume_data &c, int record)
{
    if (!record_defined(c, record))
        return false;
    const std::size_t at = c.offset_of(c.record_table[std::size_t(record)]);
    return !has(c, at, 2) || u16(c, at) != 0;
}

// What the loop detection compares: each limb's cursor and stopped flag.
using limb_key = std::array<int, max_tables>;

limb_key key_of(const std::array<limb_state, max_tables> &limbs)
{
    limb_key key{};
    for (std::size_t l = 0; l < limbs.size(); ++l)
        key[l] = ((limbs[l].active ? limbs[l].cursor : -1) << 1) | (limbs[l].stopped ? 1 : 0);
    return key;
}

}   // namespace

const char *direction_name(int direction)
{
    static const char *const names[] = {"west", "east", "south", "north"};
    return names[direction & 3];
}

std::vector<int> defined_records(const costume_data &costume)
{
    std::vector<int> records;
    for (std::size_t r = 0; r < costume.record_table.size(); ++r)
        if (record_listed(costume, int(r)))
            records.push_back(int(r));
    return records;
}

anim_bounds animation_bounds(const animation &anim)
{
    anim_bounds box;
    int right = 0, bottom = 0;
    for (const anim_frame &f : anim.frames) {
        if (f.width == 0 || f.height == 0)
            continue;
        if (box.width == 0) {
            box.left = f.left;
            box.top = f.top;
            right = f.left + f.width;
            bottom = f.top + f.height;
        } else {
            box.left = std::min(box.left, f.left);
            box.top = std::min(box.top, f.top);
            right = std::max(right, f.left + f.width);
            bottom = std::max(bottom, f.top + f.height);
        }
        box.width = right - box.left;
        box.height = bottom - box.top;
    }
    return box;
}

costume_player::costume_player(const costume_data &costume) : costume_(costume)
{
}

std::string costume_player::over_budget()
{
    over_budget_ = true;
    return "its frames would take more than " + std::to_string(max_animation_pixels >> 20) + " million pixels";
}

std::string costume_player::start(int record)
{
    const costume_data &c = costume_;
    if (!record_defined(c, record)) {
        if (record >= 0 && std::size_t(record) >= c.record_table.size() && !c.animation_error.empty())
            return c.animation_error;
        return record_message(record, "is not defined");
    }
    std::size_t pos = c.offset_of(c.record_table[std::size_t(record)]);
    if (!has(c, pos, 2))
        return record_message(record, "lies outside the costume block");
    const std::uint16_t mask = u16(c, pos);
    pos += 2;
    const std::size_t commands = c.offset_of(c.command_stored);

    std::array<limb_state, max_tables> limbs = limbs_;
    for (int limb = 0; limb < max_tables; ++limb) {
        if (!(mask & (0x8000u >> limb)))
            continue;
        limb_state &s = limbs[std::size_t(limb)];
        if (!has(c, pos, 2))
            return record_message(record, "runs past the end of the costume block");
        const std::uint16_t start = u16(c, pos);
        pos += 2;
        if (start == limb_off) {
            s.active = false;
            continue;
        }
        if (!has(c, pos, 1))
            return record_message(record, "runs past the end of the costume block");
        const std::uint8_t length = c.block[pos++];
        const int last = int(start) + (length & 0x7F);
        if (!has(c, commands + std::size_t(start), std::size_t(last - int(start)) + 1))
            return record_message(record, "names commands " + std::to_string(start) + " to " + std::to_string(last) +
                                              " for limb " + std::to_string(limb) + ", outside the costume block");
        s.active = true;
        s.play_once = (length & 0x80) != 0;
        s.start = start;
        s.last = last;
        s.cursor = start;
    }
    limbs_ = limbs;
    return {};
}

void costume_player::apply_commands()
{
    const std::size_t commands = costume_.offset_of(costume_.command_stored);
    for (limb_state &s : limbs_) {
        if (!s.active)
            continue;
        const std::uint8_t command = costume_.block[commands + std::size_t(s.cursor)];
        if (command == stop_command)
            s.stopped = true;
        else if (command == start_command)
            s.stopped = false;
    }
}

const costume_picture *costume_player::limb_picture(int limb, int image)
{
    const costume_data &c = costume_;
    const std::size_t entry = c.offset_of(c.table_stored[std::size_t(limb)]) + 2 * std::size_t(image);
    if (!has(c, entry, 2))
        return nullptr;
    const std::size_t offset = c.offset_of(u16(c, entry));
    if (offset <= std::size_t(c.offset_base))
        return nullptr;
    // Most pictures are the browser's, decoded already.
    const auto known = std::lower_bound(c.pictures.begin(), c.pictures.end(), offset,
                                        [](const costume_picture &p, std::size_t o) { return p.offset < o; });
    if (known != c.pictures.end() && known->offset == offset)
        return &*known;
    auto cached = decoded_.find(offset);
    if (cached == decoded_.end()) {
        // Its pixels count against the budget before they are decoded.
        if (has(c, offset, 4)) {
            const std::uint64_t area = std::uint64_t(u16(c, offset)) * u16(c, offset + 2);
            if (area > max_animation_pixels - std::min(pixels_spent_, max_animation_pixels)) {
                over_budget_ = true;
                return nullptr;
            }
            pixels_spent_ += area;
        }
        costume_picture picture;
        if (!decode_costume_picture(c.block, c.block_size, offset, c.color_count, picture))
            throw std::bad_alloc();
        cached = decoded_.emplace(offset, std::move(picture)).first;
    }
    return &cached->second;
}

std::string costume_player::next_frame(anim_frame &frame, bool mirrored)
{
    frame = anim_frame{};
    apply_commands();

    struct draw {
        const costume_picture *picture;
        int x, y;
    };
    std::vector<draw> draws;
    const std::size_t commands = costume_.offset_of(costume_.command_stored);
    int ax = 0, ay = 0;
    std::uint64_t cost = 0;
    for (int limb = 0; limb < max_tables; ++limb) {
        const limb_state &s = limbs_[std::size_t(limb)];
        if (!s.active || s.stopped)
            continue;
        const std::uint8_t command = costume_.block[commands + std::size_t(s.cursor)];
        if (command >= first_special_command)
            continue;
        const costume_picture *picture = limb_picture(limb, command);
        if (over_budget_)
            return over_budget();
        if (!picture || !picture->valid)
            continue;
        draws.push_back(draw{picture, ax + picture->x, ay + picture->y});
        cost += picture->pixel_count();
        ax += picture->move_x;
        ay += picture->move_y;
    }

    if (!draws.empty()) {
        int left = draws[0].x, top = draws[0].y, right = left, bottom = top;
        for (const draw &d : draws) {
            left = std::min(left, d.x);
            top = std::min(top, d.y);
            right = std::max(right, d.x + int(d.picture->width));
            bottom = std::max(bottom, d.y + int(d.picture->height));
        }
        const std::uint64_t area = std::uint64_t(right - left) * std::uint64_t(bottom - top);
        cost += area;
        if (cost > max_animation_pixels - std::min(pixels_spent_, max_animation_pixels))
            return over_budget();
        pixels_spent_ += cost;

        frame.left = left;
        frame.top = top;
        frame.width = right - left;
        frame.height = bottom - top;
        frame.pixels.assign(std::size_t(area), 0);
        const std::size_t stride = std::size_t(frame.width);
        // Later limbs draw over earlier ones; colour 0 lets what is below show.
        for (const draw &d : draws) {
            const costume_picture &p = *d.picture;
            const std::size_t width = p.width;
            for (int j = 0; j < p.height; ++j) {
                const std::uint8_t *from = p.pixels.data() + std::size_t(j) * width;
                std::uint8_t *to = frame.pixels.data() + std::size_t(d.y - top + j) * stride + std::size_t(d.x - left);
                // A select rather than a branch: the compiler does a row in wide steps.
                for (std::size_t i = 0; i < width; ++i)
                    to[i] = from[i] != 0 ? from[i] : to[i];
            }
        }
        if (mirrored) {
            // About the anchor: x lands at -1 - x.
            frame.left = -(left + frame.width);
            for (int j = 0; j < frame.height; ++j) {
                std::uint8_t *row = frame.pixels.data() + std::size_t(j) * stride;
                std::reverse(row, row + stride);
            }
        }
    }

    for (limb_state &s : limbs_) {
        if (!s.active)
            continue;
        if (s.cursor < s.last)
            ++s.cursor;
        else if (!s.play_once)
            s.cursor = s.start;
    }
    return {};
}

animation_result play_record(const costume_data &costume, int record)
{
    animation_result result;
    animation &anim = result.value;
    anim.record = record;
    anim.chore = record / 4;
    anim.direction = record & 3;
    anim.mirrored = anim.direction == 0 && !(costume.format & 0x80);

    if (!record_listed(costume, record)) {
        if (record >= 0 && std::size_t(record) >= costume.record_table.size() && !costume.animation_error.empty())
            result.error = costume.animation_error;
        else
            result.error = record_message(record, "is not defined");
        return result;
    }
    try {
        costume_player player(costume);
        // A talk record names only the head; the body keeps the init pose.
        const int init = 4 + (record & 3);
        if (init != record && record_defined(costume, init)) {
            result.error = player.start(init);
            if (!result.error.empty())
                return result;
        }
        result.error = player.start(record);
        if (!result.error.empty())
            return result;

        std::map<limb_key, int> seen;
        for (int f = 0;; ++f) {
            player.apply_commands();
            const auto [at, first] = seen.emplace(key_of(player.limbs()), f);
            if (!first) {
                anim.loop_start = at->second;
                break;
            }
            if (f == max_animation_frames)
                break;
            anim_frame &frame = anim.frames.emplace_back();
            const std::string error = player.next_frame(frame, anim.mirrored);
            if (!error.empty()) {
                result.error = record_message(record, "is too large: " + error);
                anim.frames.clear();
                return result;
            }
        }
    } catch (const std::bad_alloc &) {
        result.error = record_message(record, "cannot be played: not enough memory");
        anim.frames.clear();
    }
    return result;
}
