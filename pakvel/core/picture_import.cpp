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

// The costume block as it will be stored: the pictures written in place,
// the moved ones at its end, the image lists naming them there.
std::vector<std::uint8_t> new_costume_block(const unsigned char *lec, const costume_plan &plan)
{
    const unsigned char *const old = lec + plan.position;
    std::vector<std::uint8_t> block(old, old + plan.old_size);
    std::vector<const planned_picture *> appended;
    for (const planned_picture &p : plan.pictures) {
        if (p.new_offset == p.old_offset) {
            std::copy(p.bytes.begin(), p.bytes.end(), block.begin() + p.old_offset);
            continue;
        }
        appended.push_back(&p);
        const std::uint16_t stored = std::uint16_t(p.new_offset - std::size_t(plan.decoded->offset_base));
        for (std::size_t entry : entries_naming(*plan.decoded, p.old_offset)) {
            block[entry] = std::uint8_t(stored);
            block[entry + 1] = std::uint8_t(stored >> 8);
        }
    }
    std::sort(appended.begin(), appended.end(), [](auto *a, auto *b) { return a->new_offset < b->new_offset; });
    for (const planned_picture *p : appended)
        block.insert(block.end(), p->bytes.begin(), p->bytes.end());
    // The second size a compiler writes in this layout, when it is there.
    if (plan.grown != 0 && plan.decoded->mode == MODE_DOTT && plan.old_size >= 12 &&
        read_le32(old + 8) == plan.old_size - 8)
        put_le32(block.data() + 8, std::uint32_t(block.size() - 8));
    return block;
}

}   // namespace

outcome<import_result> apply_picture_changes(const lec_pair_view &files, const std::vector<picture_change> &changes,
                                             std::span<const std::shared_ptr<const costume_data>> decoded,
                                             const run_each &each, std::vector<block_replacement> other_blocks)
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

    const outcome<pair_layout> layout = read_pair_layout(files);
    if (!layout.ok())
        return failed(layout.error);

    // Nothing to change: the files as they are, checked above, are the result.
    if (changes.empty() && other_blocks.empty()) {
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

    // Every changed costume as a new block, written with the other blocks
    // in one rewrite; each is decoded again there.
    std::vector<block_replacement> blocks(plans.size());
    if (std::string why = first_reason(plans.size(),
                                       [&](std::size_t k) {
                                           const costume_plan &plan = plans[k];
                                           blocks[k].position = plan.position;
                                           blocks[k].bytes = new_costume_block(files.lec, plan);
                                           blocks[k].name = costume_name(plan.costume);
                                           blocks[k].check = [&plan, &changes](const unsigned char *lec,
                                                                               std::size_t size, std::size_t at) {
                                               return check_costume(lec, size, at, plan, changes);
                                           };
                                           return std::string();
                                       });
        !why.empty())
        return failed(why);
    for (block_replacement &other : other_blocks)
        blocks.push_back(std::move(other));
    outcome<rewritten_files> rewritten = rewrite_blocks(files, layout.value, blocks, each);
    if (!rewritten.ok())
        return failed(rewritten.error);

    import_result result;
    result.lec = std::move(rewritten.value.lec);
    result.index = std::move(rewritten.value.index);
    result.index_changed = rewritten.value.index_changed;
    result.grown = rewritten.value.grown;
    result.costumes_touched = int(plans.size());
    for (const picture_change &change : changes)
        for (const costume_plan &plan : plans)
            if (plan.costume == change.costume)
                for (const planned_picture &p : plan.pictures)
                    if (p.old_offset == change.offset)
                        result.pictures.push_back(
                            placed_picture{change.costume, p.old_offset, p.new_offset, p.old_length, p.bytes.size()});
    return outcome<import_result>{std::move(result), {}};
}
