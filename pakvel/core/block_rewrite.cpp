// New blocks in, the file pair out. The blocks around a replaced one are
// found by walking down from LECF through the blocks that hold others, so
// a replacement anywhere in a room moves its LFLF, its ROOM and what lies
// between just as one beside the rooms does.
#include "block_rewrite.h"

#include "blocks.h"
#include "lec_file.h"
#include "os_file.h"

#include <algorithm>
#include <map>
#include <numeric>

namespace {

void put_be32(unsigned char *at, std::uint32_t value)
{
    at[0] = std::uint8_t(value >> 24);
    at[1] = std::uint8_t(value >> 16);
    at[2] = std::uint8_t(value >> 8);
    at[3] = std::uint8_t(value);
}

bool is_hex_digit(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// The blocks whose bodies are lists of blocks, down to those a
// replacement may sit in.
bool holds_blocks(const unsigned char *tag)
{
    for (const char *t : {"LECF", "LFLF", "ROOM", "RMIM", "OBIM", "OBCD", "PALS", "WRAP"})
        if (tag_is(tag, t))
            return true;
    return tag[0] == 'I' && tag[1] == 'M' && is_hex_digit(tag[2]) && is_hex_digit(tag[3]);
}

std::string tag_text(const unsigned char *at)
{
    std::string tag;
    for (int i = 0; i < 4; ++i)
        tag += (at[i] >= 0x20 && at[i] < 0x7F) ? char(at[i]) : '?';
    return tag;
}

// The blocks that hold the one at `position`, outermost first, or why
// `position` is no block of the tree.
outcome<std::vector<std::size_t>> enclosing_blocks(const unsigned char *data, std::size_t size, std::size_t position)
{
    outcome<std::vector<std::size_t>> chain;
    std::size_t start = 0, end = size;
    for (;;) {
        std::size_t at = start;
        bool descended = false;
        while (at < end && !descended) {
            if (end - at < block_header_size) {
                chain.error = "the block list ends inside a block header at byte " + std::to_string(at);
                return chain;
            }
            const std::size_t length = read_be32(data + at + 4);
            if (length < block_header_size || length > end - at) {
                chain.error = "the " + tag_text(data + at) + " block at byte " + std::to_string(at) +
                              " does not fit the block around it";
                return chain;
            }
            if (at == position)
                return chain;
            if (at < position && position < at + length) {
                if (!holds_blocks(data + at)) {
                    chain.error = "byte " + std::to_string(position) + " lies inside the " + tag_text(data + at) +
                                  " block at byte " + std::to_string(at) + ", not at the start of a block";
                    return chain;
                }
                chain.value.push_back(at);
                start = at + block_header_size;
                end = at + length;
                descended = true;
            } else {
                at += length;
            }
        }
        if (!descended) {
            chain.error = "no block starts at byte " + std::to_string(position);
            return chain;
        }
    }
}

template <typename T> outcome<T> failed(std::string message)
{
    outcome<T> result;
    result.error = std::move(message);
    return result;
}

struct sorted_block {
    const block_replacement *block = nullptr;
    std::size_t given = 0;   // its place in the list given
    std::size_t old_size = 0;
    std::int64_t delta = 0;
};

// Old position -> new, for positions outside the replaced blocks.
std::int64_t shift_before(const std::vector<sorted_block> &sorted, std::uint64_t position)
{
    std::int64_t by = 0;
    for (const sorted_block &b : sorted) {
        if (b.block->position >= position)
            break;
        by += b.delta;
    }
    return by;
}

}   // namespace

outcome<pair_layout> read_pair_layout(const lec_pair_view &files)
{
    outcome<pair_layout> layout;
    layout.value.loff = read_loff(files.lec, files.lec_size);
    if (files.index) {
        outcome<index_directories> directories = read_index_file(files.index, files.index_size);
        if (!directories.ok())
            return failed<pair_layout>(directories.error);
        if (!layout.value.loff.ok())
            return failed<pair_layout>(layout.value.loff.error);
        if (std::string why = check_lec_agreement(files.lec, files.lec_size, *files.walk, layout.value.loff.value,
                                                  files.index, &directories.value);
            !why.empty())
            return failed<pair_layout>("The index file does not match the LEC file: " + why);
        layout.value.directories = std::move(directories.value);
    }
    return layout;
}

outcome<rewritten_files> rewrite_blocks(const lec_pair_view &files, const std::vector<block_replacement> &blocks,
                                        const run_each &each)
{
    outcome<pair_layout> layout = read_pair_layout(files);
    if (!layout.ok())
        return failed<rewritten_files>(layout.error);
    return rewrite_blocks(files, layout.value, blocks, each);
}

outcome<rewritten_files> rewrite_blocks(const lec_pair_view &files, const pair_layout &layout,
                                        const std::vector<block_replacement> &blocks, const run_each &each)
{
    const unsigned char *const lec = files.lec;
    const std::size_t size = files.lec_size;

    // Each block in file order, with the blocks around it.
    std::vector<sorted_block> sorted;
    std::map<std::size_t, std::int64_t> holders;   // position -> what its body grows by
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        const block_replacement &b = blocks[k];
        const std::string name = b.name.empty() ? "the block at byte " + std::to_string(b.position) : b.name;
        const outcome<std::vector<std::size_t>> chain = enclosing_blocks(lec, size, b.position);
        if (!chain.ok())
            return failed<rewritten_files>(name + ": " + chain.error);
        if (b.bytes.size() < block_header_size)
            return failed<rewritten_files>(name + ": a block needs its 8-byte header");
        if (b.bytes.size() > UINT32_MAX)
            return failed<rewritten_files>(name + " would be too large for its size field");
        sorted_block s{&b, k, read_be32(lec + b.position + 4), 0};
        s.delta = std::int64_t(b.bytes.size()) - std::int64_t(s.old_size);
        sorted.push_back(s);
        for (std::size_t holder : chain.value)
            holders[holder] += s.delta;
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const sorted_block &a, const sorted_block &b) { return a.block->position < b.block->position; });
    for (std::size_t k = 1; k < sorted.size(); ++k)
        if (sorted[k].block->position < sorted[k - 1].block->position + sorted[k - 1].old_size) {
            const block_replacement &b = *sorted[k].block;
            return failed<rewritten_files>(
                (b.name.empty() ? "the block at byte " + std::to_string(b.position) : b.name) +
                " overlaps another block that changes");
        }
    const std::int64_t grown =
        std::accumulate(sorted.begin(), sorted.end(), std::int64_t(0),
                        [](std::int64_t sum, const sorted_block &b) { return sum + b.delta; });
    const bool moves = std::any_of(sorted.begin(), sorted.end(), [](const sorted_block &b) { return b.delta != 0; });
    if (moves && !files.index)
        return failed<rewritten_files>("blocks that change their size move what follows them, and that needs the "
                                       "index file: there is none");
    if (moves && !layout.loff.ok())
        return failed<rewritten_files>(layout.loff.error);
    if (grown > 0 && size > max_lec_file_bytes - std::uint64_t(grown))
        return failed<rewritten_files>("the LEC file would grow past " + std::to_string(max_lec_file_bytes >> 20) +
                                       " MB");
    for (const auto &[holder, by] : holders) {
        const std::int64_t now = std::int64_t(read_be32(lec + holder + 4)) + by;
        if (now > std::int64_t(UINT32_MAX) || now < std::int64_t(block_header_size)) {
            if (holder == 0)
                return failed<rewritten_files>("the LEC file would be too large for its size field");
            for (std::size_t r = 0; r < files.walk->rooms.size(); ++r)
                if (files.walk->rooms[r].lflf_start == holder)
                    return failed<rewritten_files>("room " + std::to_string(r) +
                                                   " would be too large for its size field");
            return failed<rewritten_files>("the " + tag_text(lec + holder) + " block at byte " +
                                           std::to_string(holder) + " would be too large for its size field");
        }
    }
    auto moved = [&](std::uint64_t position) { return std::uint64_t(std::int64_t(position) + shift_before(sorted, position)); };

    rewritten_files result;
    result.grown = grown;
    std::vector<std::uint8_t> &out = result.lec;
    out.reserve(std::size_t(std::int64_t(size) + std::max<std::int64_t>(grown, 0)));
    advise_huge_pages(out.data(), out.capacity());
    std::size_t copied = 0;
    for (const sorted_block &b : sorted) {
        out.insert(out.end(), lec + copied, lec + b.block->position);
        const std::size_t at = out.size();
        out.insert(out.end(), b.block->bytes.begin(), b.block->bytes.end());
        put_be32(out.data() + at + 4, std::uint32_t(b.block->bytes.size()));
        copied = b.block->position + b.old_size;
    }
    out.insert(out.end(), lec + copied, lec + size);
    for (const auto &[holder, by] : holders)
        if (by != 0)
            put_be32(out.data() + moved(holder) + 4, std::uint32_t(std::int64_t(read_be32(lec + holder + 4)) + by));
    if (moves)
        for (const loff_entry &e : layout.loff.value)
            put_le32(out.data() + e.at, std::uint32_t(moved(e.position)));

    // The index: every used entry's offset from its room's ROOM block.
    if (files.index) {
        result.index.assign(files.index, files.index + files.index_size);
        if (moves) {
            std::uint32_t room_position[256] = {};
            for (const loff_entry &e : layout.loff.value)
                room_position[e.room] = e.position;
            for (const index_directory &d : layout.directories.directories)
                for (std::size_t i = 0; i < d.count; ++i) {
                    if (!d.used(files.index, i))
                        continue;
                    const std::uint64_t room_start = room_position[d.room(files.index, i)];
                    const std::uint32_t offset = d.offset(files.index, i);
                    const std::uint64_t target = room_start + offset;
                    for (const sorted_block &b : sorted)
                        if (b.block->position < target && target < b.block->position + b.old_size)
                            return failed<rewritten_files>(std::string(d.tag) + " entry " + std::to_string(i) +
                                                           " points inside a block that changes");
                    const std::uint64_t now = moved(target) - moved(room_start);
                    if (now == offset)
                        continue;
                    if (now > UINT32_MAX)
                        return failed<rewritten_files>(std::string(d.tag) + " entry " + std::to_string(i) +
                                                       " would pass 4 GB");
                    put_le32(result.index.data() + d.offsets_at + 4 * i, std::uint32_t(now));
                    result.index_changed = true;
                }
        }
    }

    result.positions.resize(blocks.size());
    for (const sorted_block &b : sorted)
        result.positions[b.given] = std::size_t(moved(b.block->position));

    // The result is checked as the files were before anything replaces them.
    const outcome<lec_index> walked = index_lec(out.data(), out.size());
    if (!walked.ok())
        return failed<rewritten_files>("the changed LEC file would not read back: " + walked.error);
    if (walked.value.costumes.size() != files.walk->costumes.size() ||
        walked.value.rooms.size() != files.walk->rooms.size())
        return failed<rewritten_files>("the changed LEC file would not hold the same costumes");
    if (files.index || moves) {
        const outcome<std::vector<loff_entry>> new_loff = read_loff(out.data(), out.size());
        const outcome<index_directories> new_directories =
            files.index ? read_index_file(result.index.data(), result.index.size()) : outcome<index_directories>{};
        if (!new_loff.ok() || !new_directories.ok())
            return failed<rewritten_files>("the changed files would not read back");
        if (std::string why = check_lec_agreement(out.data(), out.size(), walked.value, new_loff.value,
                                                  files.index ? result.index.data() : nullptr,
                                                  files.index ? &new_directories.value : nullptr);
            !why.empty())
            return failed<rewritten_files>("the changed files would not agree: " + why);
    }

    // Each block's own check, side by side where `each` allows; the first
    // reason in the order given is the one given.
    std::vector<std::string> why(blocks.size());
    auto check_one = [&](std::size_t k) {
        if (blocks[k].check)
            why[k] = blocks[k].check(out.data(), out.size(), result.positions[k]);
    };
    if (each && blocks.size() > 1)
        each(blocks.size(), check_one);
    else
        for (std::size_t k = 0; k < blocks.size(); ++k)
            check_one(k);
    for (std::string &w : why)
        if (!w.empty())
            return failed<rewritten_files>(std::move(w));
    return outcome<rewritten_files>{std::move(result), {}};
}
