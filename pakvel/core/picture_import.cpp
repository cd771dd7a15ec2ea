// Where the new bytes go: a picture whose new codes are no longer than the
// old ones is written over them; a longer one goes to the end of its
// costume block, and every size and position after it moves with it.
#include "picture_import.h"

#include "blocks.h"
#include "costume_encode.h"
#include "lec_file.h"
#include "os_file.h"

#include <algorithm>
#include <map>
#include <string>
#include <tuple>

namespace {

void put_be32(unsigned char *at, std::uint32_t value)
{
    at[0] = std::uint8_t(value >> 24);
    at[1] = std::uint8_t(value >> 16);
    at[2] = std::uint8_t(value >> 8);
    at[3] = std::uint8_t(value);
}

std::string costume_name(int costume)
{
    return "costume " + std::to_string(costume);
}

std::string picture_name(int costume, std::size_t offset)
{
    return costume_name(costume) + ", picture at byte " + std::to_string(offset);
}

// One picture's new bytes and where they go.
struct planned_picture {
    std::size_t change = 0;   // index in the changes given
    std::uint16_t old_offset = 0;
    std::vector<std::uint8_t> bytes;
    std::size_t old_length = 0;
    std::size_t new_offset = 0;
    std::tuple<int, int> first_slot{max_tables, max_images};   // the lowest (table, image) that shows it
};

// Everything that changes in one costume block.
struct costume_plan {
    int costume = 0;
    std::size_t position = 0;   // of its COST tag in the old file
    std::uint32_t old_size = 0;
    int room = 0;   // in the walk's room list
    std::shared_ptr<const costume_data> decoded;
    std::vector<planned_picture> pictures;
    std::size_t grown = 0;
};

// The image-list entries the decoder counts that name `offset`, as
// positions in the block.
std::vector<std::size_t> entries_naming(const costume_data &cd, std::uint16_t offset)
{
    std::vector<std::size_t> at;
    for (int t = 0; t < max_tables; ++t) {
        const costume_table &table = cd.tables[std::size_t(t)];
        for (int i = 0; i < table.image_count; ++i)
            if (table.image_offsets[std::size_t(i)] == offset)
                at.push_back(cd.offset_of(cd.table_stored[std::size_t(t)]) + 2 * std::size_t(i));
    }
    return at;
}

std::string check_new_picture(const costume_picture &p, int color_count)
{
    if (p.width == 0 || p.height == 0)
        return "a picture needs a width and a height of at least 1";
    if (p.pixels.size() != std::size_t(p.pixel_count()))
        return "the picture's pixels do not fill its width and height";
    for (std::uint8_t m : p.pixels)
        if (m >= color_count)
            return "colour " + std::to_string(m) + " is past the costume's " + std::to_string(color_count) + " colours";
    return {};
}

// Encodes the costume's changed pictures and decides where each goes.
std::string plan_costume(const lec_pair_view &files, const std::vector<picture_change> &changes,
                         const std::vector<std::size_t> &mine,
                         std::span<const std::shared_ptr<const costume_data>> known, costume_plan &plan)
{
    const costume_entry &entry = files.walk->costumes[std::size_t(plan.costume)];
    plan.position = entry.costume;
    plan.room = entry.room;
    plan.old_size = read_be32(files.lec + entry.costume + 4);
    if (std::size_t(plan.costume) < known.size() && known[std::size_t(plan.costume)]) {
        plan.decoded = known[std::size_t(plan.costume)];
    } else {
        costume_data_result decoded = decode_costume_data(files.lec, files.lec_size, entry.costume);
        if (!decoded.ok())
            return costume_name(plan.costume) + ": " + decoded.error;
        plan.decoded = std::make_shared<const costume_data>(std::move(decoded.value));
    }
    const costume_data &cd = *plan.decoded;

    std::vector<planned_picture *> appended;
    for (std::size_t k : mine) {
        const picture_change &change = changes[k];
        const auto found = std::find_if(cd.pictures.begin(), cd.pictures.end(),
                                        [&](const costume_picture &p) { return p.offset == change.offset; });
        if (found == cd.pictures.end() || !found->valid)
            return picture_name(plan.costume, change.offset) + ": the costume holds no such picture";
        for (const planned_picture &other : plan.pictures)
            if (other.old_offset == change.offset)
                return picture_name(plan.costume, change.offset) + ": changed twice";
        if (std::string why = check_new_picture(change.picture, cd.color_count); !why.empty())
            return picture_name(plan.costume, change.offset) + ": " + why;

        planned_picture &p = plan.pictures.emplace_back();
        p.change = k;
        p.old_offset = change.offset;
        costume_picture fresh = change.picture;
        fresh.move_x = found->move_x;
        fresh.move_y = found->move_y;
        p.bytes = encode_costume_picture(fresh, cd.color_count);
        const outcome<std::size_t> old_length =
            costume_picture_length(cd.block, cd.block_size, change.offset, cd.color_count);
        if (!old_length.ok())
            return picture_name(plan.costume, change.offset) + ": " + old_length.error;
        p.old_length = old_length.value;
        p.new_offset = change.offset;
        for (int t = 0; t < max_tables && std::get<0>(p.first_slot) == max_tables; ++t)
            for (int i = 0; i < cd.tables[std::size_t(t)].image_count; ++i)
                if (cd.tables[std::size_t(t)].image_offsets[std::size_t(i)] == change.offset) {
                    p.first_slot = {t, i};
                    break;
                }
    }
    for (planned_picture &p : plan.pictures)
        if (p.bytes.size() > p.old_length)
            appended.push_back(&p);
    std::sort(appended.begin(), appended.end(),
              [](const planned_picture *a, const planned_picture *b) { return a->first_slot < b->first_slot; });
    std::size_t end = plan.old_size;
    for (planned_picture *p : appended) {
        if (end > max_picture_offset)
            return costume_name(plan.costume) + " would be too large: the picture at byte " +
                   std::to_string(p->old_offset) +
                   " no longer fits where it is, and at the end of the costume it "
                   "would start at byte " +
                   std::to_string(end) + ", past the " + std::to_string(max_picture_offset) +
                   " that its image lists can reach";
        p->new_offset = end;
        end += p->bytes.size();
    }
    plan.grown = end - plan.old_size;
    if (std::uint64_t(plan.old_size) + plan.grown > UINT32_MAX)
        return costume_name(plan.costume) + " would be too large for its block's size field";
    return {};
}

// The costume block as it is in the new file: every picture the changes
// name in its new state, every other one as before.
std::string check_costume(const unsigned char *lec, std::size_t size, std::size_t position, const costume_plan &plan,
                          const std::vector<picture_change> &changes)
{
    const costume_data_result after = decode_costume_data(lec, size, position);
    if (!after.ok())
        return costume_name(plan.costume) + " does not decode after the change: " + after.error;
    const costume_data &before = *plan.decoded;
    std::map<std::uint16_t, const costume_picture *> changed;
    for (const planned_picture &p : plan.pictures)
        changed[p.old_offset] = &changes[p.change].picture;
    for (int t = 0; t < max_tables; ++t) {
        if (after.value.tables[std::size_t(t)].image_count != before.tables[std::size_t(t)].image_count)
            return costume_name(plan.costume) + ": table " + std::to_string(t) + " changed its count";
        for (int i = 0; i < before.tables[std::size_t(t)].image_count; ++i) {
            const costume_picture *old = before.image(t, i);
            const costume_picture *now = after.value.image(t, i);
            if (!old)
                continue;
            const auto edit = changed.find(old->offset);
            const costume_picture &want = edit == changed.end() ? *old : *edit->second;
            if (!now || now->valid != old->valid || now->width != want.width || now->height != want.height ||
                now->x != want.x || now->y != want.y || now->move_x != old->move_x || now->move_y != old->move_y ||
                now->pixels != want.pixels)
                return costume_name(plan.costume) + ", table " + std::to_string(t) + ", image " + std::to_string(i) +
                       " does not decode to what was written";
        }
    }
    return {};
}

outcome<import_result> failed(std::string message)
{
    outcome<import_result> result;
    result.error = std::move(message);
    return result;
}

}   // namespace

outcome<import_result> apply_picture_changes(const lec_pair_view &files, const std::vector<picture_change> &changes,
                                             std::span<const std::shared_ptr<const costume_data>> decoded,
                                             const run_each &each,
                                             [[maybe_unused]] std::vector<block_replacement> other_blocks)
{
    // Costume by costume (side by side where `each` allows); the first
    // reason in costume order is the one given.
    auto first_reason = [&](std::size_t count, const std::function<std::string(std::size_t)> &work) {
        std::vector<std::string> why(count);
        auto one = [&](std::size_t k) { why[k] = work(k); };
        if (each && count > 1)
            each(count, one);
        else
            for (std::size_t k = 0; k < count; ++k)
                one(k);
        for (std::string &w : why)
            if (!w.empty())
                return std::move(w);
        return std::string();
    };

    const lec_index &walk = *files.walk;

    // The changes, costume by costume in file order.
    std::map<int, std::vector<std::size_t>> by_costume;
    for (std::size_t k = 0; k < changes.size(); ++k) {
        if (changes[k].costume < 0 || std::size_t(changes[k].costume) >= walk.costumes.size())
            return failed("the LEC file has no " + costume_name(changes[k].costume));
        by_costume[changes[k].costume].push_back(k);
    }

    outcome<std::vector<loff_entry>> loff = read_loff(files.lec, files.lec_size);
    outcome<index_directories> directories;
    if (files.index) {
        directories = read_index_file(files.index, files.index_size);
        if (!directories.ok())
            return failed(directories.error);
        if (!loff.ok())
            return failed(loff.error);
        if (std::string why =
                check_lec_agreement(files.lec, files.lec_size, walk, loff.value, files.index, &directories.value);
            !why.empty())
            return failed("The index file does not match the LEC file: " + why);
    }

    // Nothing to change: the files as they are, checked above, are the result.
    if (changes.empty()) {
        outcome<import_result> same;
        if (files.index)
            same.value.index.assign(files.index, files.index + files.index_size);
        return same;
    }

    std::vector<costume_plan> plans(by_costume.size());
    std::vector<const std::vector<std::size_t> *> mine;
    for (const auto &[costume, its] : by_costume) {
        plans[mine.size()].costume = costume;
        mine.push_back(&its);
    }
    if (std::string why = first_reason(
            plans.size(), [&](std::size_t k) { return plan_costume(files, changes, *mine[k], decoded, plans[k]); });
        !why.empty())
        return failed(why);
    std::uint64_t grown = 0;
    for (const costume_plan &plan : plans)
        grown += plan.grown;
    if (grown > 0 && !files.index)
        return failed("pictures that no longer fit where they are must move, and that needs the index file: "
                      "there is none");
    if (grown > 0 && !loff.ok())
        return failed(loff.error);
    if (grown > 0 && files.lec_size > max_lec_file_bytes - grown)
        return failed("the LEC file would grow past " + std::to_string(max_lec_file_bytes >> 20) + " MB");
    if (grown > 0 && std::uint64_t(read_be32(files.lec + 4)) + grown > UINT32_MAX)
        return failed("the LEC file would be too large for its size field");

    // How far an old position moves: by what every costume before it grew.
    auto shift = [&](std::uint64_t position) {
        std::uint64_t by = 0;
        for (const costume_plan &plan : plans)
            if (plan.position < position)
                by += plan.grown;
        return by;
    };

    import_result result;
    result.grown = grown;
    result.costumes_touched = int(plans.size());
    std::vector<std::uint8_t> &out = result.lec;
    out.reserve(files.lec_size + std::size_t(grown));
    advise_huge_pages(out.data(), out.capacity());
    std::size_t copied = 0;
    for (const costume_plan &plan : plans) {
        if (plan.grown == 0)
            continue;
        const std::size_t end = plan.position + plan.old_size;
        out.insert(out.end(), files.lec + copied, files.lec + end);
        for (const planned_picture *p : [&] {
                 std::vector<const planned_picture *> in_order;
                 for (const planned_picture &q : plan.pictures)
                     if (q.new_offset != q.old_offset)
                         in_order.push_back(&q);
                 std::sort(in_order.begin(), in_order.end(),
                           [](auto *a, auto *b) { return a->new_offset < b->new_offset; });
                 return in_order;
             }())
            out.insert(out.end(), p->bytes.begin(), p->bytes.end());
        copied = end;
    }
    out.insert(out.end(), files.lec + copied, files.lec + files.lec_size);

    // Inside each costume: the pictures written in place, the image lists
    // of the moved ones, and the block's size.
    for (const costume_plan &plan : plans) {
        unsigned char *const block = out.data() + plan.position + shift(plan.position);
        for (const planned_picture &p : plan.pictures) {
            if (p.new_offset == p.old_offset) {
                std::copy(p.bytes.begin(), p.bytes.end(), block + p.old_offset);
                continue;
            }
            const std::uint16_t stored = std::uint16_t(p.new_offset - std::size_t(plan.decoded->offset_base));
            for (std::size_t entry : entries_naming(*plan.decoded, p.old_offset)) {
                block[entry] = std::uint8_t(stored);
                block[entry + 1] = std::uint8_t(stored >> 8);
            }
        }
        if (plan.grown == 0)
            continue;
        const std::uint32_t new_size = std::uint32_t(plan.old_size + plan.grown);
        put_be32(block + 4, new_size);
        // The second size a compiler writes in this layout, when it is there.
        if (plan.decoded->mode == MODE_DOTT && plan.old_size >= 12 && read_le32(block + 8) == plan.old_size - 8)
            put_le32(block + 8, new_size - 8);
    }

    if (grown > 0) {
        put_be32(out.data() + 4, std::uint32_t(read_be32(files.lec + 4) + grown));
        for (std::size_t r = 0; r < walk.rooms.size(); ++r) {
            std::uint64_t room_grown = 0;
            for (const costume_plan &plan : plans)
                if (plan.room == int(r))
                    room_grown += plan.grown;
            if (room_grown == 0)
                continue;
            const room_record &room = walk.rooms[r];
            unsigned char *const lflf = out.data() + room.lflf_start + shift(room.lflf_start);
            if (std::uint64_t(room.lflf_size) + room_grown > UINT32_MAX)
                return failed("room " + std::to_string(r) + " would be too large for its size field");
            put_be32(lflf + 4, std::uint32_t(room.lflf_size + room_grown));
        }
        for (const loff_entry &e : loff.value)
            put_le32(out.data() + e.at, std::uint32_t(e.position + shift(e.position)));
    }

    // The index: entries of a grown costume's room that lie after it.
    if (files.index) {
        result.index.assign(files.index, files.index + files.index_size);
        std::uint32_t room_position[256] = {};
        for (const loff_entry &e : loff.value)
            room_position[e.room] = e.position;
        for (const index_directory &d : directories.value.directories)
            for (std::size_t i = 0; i < d.count; ++i) {
                if (!d.used(files.index, i))
                    continue;
                const std::uint32_t room_start = room_position[d.room(files.index, i)];
                const std::uint32_t offset = d.offset(files.index, i);
                const std::uint64_t target = std::uint64_t(room_start) + offset;
                std::uint64_t by = 0;
                for (const costume_plan &plan : plans)
                    if (walk.rooms[std::size_t(plan.room)].room_start == room_start && plan.position < target)
                        by += plan.grown;
                if (by == 0)
                    continue;
                if (offset + by > UINT32_MAX)
                    return failed(std::string(d.tag) + " entry " + std::to_string(i) + " would pass 4 GB");
                put_le32(result.index.data() + d.offsets_at + 4 * i, std::uint32_t(offset + by));
                result.index_changed = true;
            }
    }

    for (const picture_change &change : changes)
        for (const costume_plan &plan : plans)
            if (plan.costume == change.costume)
                for (const planned_picture &p : plan.pictures)
                    if (p.old_offset == change.offset)
                        result.pictures.push_back(
                            placed_picture{change.costume, p.old_offset, p.new_offset, p.old_length, p.bytes.size()});

    // The result is checked as the files were before anything replaces them.
    outcome<lec_index> walked = index_lec(out.data(), out.size());
    if (!walked.ok())
        return failed("the changed LEC file would not read back: " + walked.error);
    if (walked.value.costumes.size() != walk.costumes.size())
        return failed("the changed LEC file would not hold the same costumes");
    if (files.index || grown > 0) {
        const outcome<std::vector<loff_entry>> new_loff = read_loff(out.data(), out.size());
        const outcome<index_directories> new_directories =
            files.index ? read_index_file(result.index.data(), result.index.size()) : outcome<index_directories>{};
        if (!new_loff.ok() || !new_directories.ok())
            return failed("the changed files would not read back");
        if (std::string why = check_lec_agreement(out.data(), out.size(), walked.value, new_loff.value,
                                                  files.index ? result.index.data() : nullptr,
                                                  files.index ? &new_directories.value : nullptr);
            !why.empty())
            return failed("the changed files would not agree: " + why);
    }
    if (std::string why = first_reason(
            plans.size(),
            [&](std::size_t k) {
                return check_costume(out.data(), out.size(),
                                     walked.value.costumes[std::size_t(plans[k].costume)].costume, plans[k], changes);
            });
        !why.empty())
        return failed(why);
    return outcome<import_result>{std::move(result), {}};
}
