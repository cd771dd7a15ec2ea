// The one road for changing a game's files: a game rewritten with new
// blocks must be byte for byte the game built with those blocks from the
// start, whether they grow, shrink or keep their size, at any depth.
#include "block_rewrite.h"
#include "blocks.h"
#include "game_files.h"
#include "lec_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using lec::block;
using lec::bytes;

bytes smap(std::size_t length)
{
    bytes body(length);
    for (std::size_t i = 0; i < length; ++i)
        body[i] = std::uint8_t(i * 7 + 1);
    return block("SMAP", body);
}

bytes room_with(std::size_t smap_length, std::size_t name_length)
{
    return lec::room({lec::clut(), block("RMIM", {block("RMIH", bytes{0, 0}), block("IM00", {smap(smap_length)})}),
                      block("OBCD", {block("CDHD", bytes(6, 1)), block("OBNA", bytes(name_length, 'n'))})});
}

struct walked_game {
    lec::game_files files;
    lec_index walk;
    lec_pair_view view() const
    {
        return {files.lec.data(), files.lec.size(), &walk, files.index.empty() ? nullptr : files.index.data(),
                files.index.size()};
    }
};

walked_game walked(lec::game_files g)
{
    walked_game w{std::move(g), {}};
    outcome<lec_index> walk = index_lec(w.files.lec.data(), w.files.lec.size());
    EXPECT_TRUE(walk.ok()) << walk.error;
    w.walk = walk.value;
    return w;
}

std::size_t find_tag(const bytes &data, const char *tag, std::size_t from = 0)
{
    for (std::size_t i = from; i + 4 <= data.size(); ++i)
        if (std::equal(tag, tag + 4, data.begin() + std::ptrdiff_t(i)))
            return i;
    ADD_FAILURE() << "no " << tag;
    return 0;
}

// One room block per room, all alike but for the SMAP and name lengths.
lec::game_files alike(std::size_t smap_length, std::size_t name_length, std::size_t script_length = 10)
{
    return lec::build_game({{block("SCRP", bytes(script_length, 0x42)), lec::cost(), block("SOUN", bytes(5, 9))},
                            {block("SCRP", bytes(12, 0x43)), lec::cost(), block("SOUN", bytes(5, 9))}},
                           room_with(smap_length, name_length));
}

}   // namespace

// Old game + new blocks must give exactly the game built with them.
TEST(BlockRewrite, GivesTheGameBuiltWithTheNewBlocks)
{
    struct change {
        const char *what;
        std::size_t smap_from, smap_to, name_from, name_to, script_from, script_to;
    };
    const change cases[] = {
        {"a picture deep in a room grows", 40, 72, 4, 4, 10, 10},
        {"a picture deep in a room shrinks", 72, 40, 4, 4, 10, 10},
        {"an object name grows, a script shrinks", 40, 40, 4, 19, 10, 3},
        {"everything changes at once", 40, 9, 4, 1, 10, 300},
        {"nothing changes size", 40, 40, 4, 4, 10, 10},
    };
    for (const change &c : cases) {
        SCOPED_TRACE(c.what);
        const walked_game before = walked(alike(c.smap_from, c.name_from, c.script_from));
        const lec::game_files after = alike(c.smap_to, c.name_to, c.script_to);
        const bytes &old = before.files.lec;

        // In the first room: its SMAP, its OBNA and its script; each new block
        // taken from the game built with it.
        std::vector<block_replacement> blocks;
        for (const char *tag : {"SMAP", "OBNA", "SCRP"}) {
            const std::size_t at = find_tag(old, tag), now = find_tag(after.lec, tag);
            const std::size_t length = read_be32(after.lec.data() + now + 4);
            block_replacement b;
            b.position = at;
            b.bytes.assign(after.lec.begin() + std::ptrdiff_t(now), after.lec.begin() + std::ptrdiff_t(now + length));
            b.name = tag;
            blocks.push_back(std::move(b));
        }
        // The second room's picture and name too: every room moves with the first.
        const std::size_t second = before.walk.rooms[1].room_start;
        const std::size_t second_now = read_le32(after.lec.data() + 23);
        for (const char *tag : {"SMAP", "OBNA"}) {
            block_replacement b;
            b.position = find_tag(old, tag, second);
            const std::size_t now = find_tag(after.lec, tag, second_now);
            b.bytes.assign(after.lec.begin() + std::ptrdiff_t(now),
                           after.lec.begin() + std::ptrdiff_t(now + read_be32(after.lec.data() + now + 4)));
            blocks.push_back(std::move(b));
        }

        const outcome<rewritten_files> r = rewrite_blocks(before.view(), blocks);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.value.lec, after.lec);
        EXPECT_EQ(r.value.index, after.index);
        EXPECT_EQ(r.value.index_changed, after.index != before.files.index);
        EXPECT_EQ(r.value.grown, std::int64_t(after.lec.size()) - std::int64_t(old.size()));
        for (std::size_t k = 0; k < blocks.size(); ++k)
            EXPECT_EQ(std::string(r.value.lec.begin() + std::ptrdiff_t(r.value.positions[k]),
                                  r.value.lec.begin() + std::ptrdiff_t(r.value.positions[k] + 4)),
                      std::string(blocks[k].bytes.begin(), blocks[k].bytes.begin() + 4));
    }
}

TEST(BlockRewrite, RunsEachBlocksCheckOnTheNewFile)
{
    const walked_game before = walked(alike(40, 4));
    const std::size_t at = find_tag(before.files.lec, "SMAP");
    block_replacement b{at, smap(50), "the picture", {}};
    std::size_t seen = 0;
    b.check = [&](const unsigned char *lec, std::size_t size, std::size_t block) {
        seen = block;
        return block + 8 < size && lec[block + 8] == 1 ? std::string() : std::string("not as written");
    };
    const outcome<rewritten_files> good = rewrite_blocks(before.view(), {b});
    ASSERT_TRUE(good.ok()) << good.error;
    EXPECT_EQ(seen, at);

    b.check = [](const unsigned char *, std::size_t, std::size_t) { return std::string("the picture is wrong"); };
    EXPECT_EQ(rewrite_blocks(before.view(), {b}).error, "the picture is wrong");
}

TEST(BlockRewrite, RefusesWhatItCannotPlace)
{
    const walked_game g = walked(alike(40, 4));
    const bytes &lec = g.files.lec;
    const std::size_t smap_at = find_tag(lec, "SMAP"), rmim = find_tag(lec, "RMIM"), cost = find_tag(lec, "COST");
    struct refusal {
        const char *what;
        std::vector<block_replacement> blocks;
        bool without_index;
        std::string error;
    };
    const refusal cases[] = {
        {"past the end",
         {{lec.size() + 3, smap(8), "x", {}}},
         false,
         "x: no block starts at byte " + std::to_string(lec.size() + 3)},
        {"inside a block that holds no blocks",
         {{cost + 9, smap(8), "x", {}}},
         false,
         "x: byte " + std::to_string(cost + 9) + " lies inside the COST block at byte " + std::to_string(cost) +
             ", not at the start of a block"},
        {"one block inside another that changes",
         {{rmim, block("RMIM", bytes(30, 0)), "the room picture", {}}, {smap_at, smap(8), "the strip", {}}},
         false,
         "the strip overlaps another block that changes"},
        {"a change of size without the index",
         {{smap_at, smap(80), "x", {}}},
         true,
         "blocks that change their size move what follows them, and that needs the index file: there is none"},
        {"no header", {{smap_at, bytes{'S', 'M'}, "x", {}}}, false, "x: a block needs its 8-byte header"},
    };
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.what);
        lec_pair_view view = g.view();
        if (c.without_index)
            view.index = nullptr;
        const outcome<rewritten_files> r = rewrite_blocks(view, c.blocks);
        EXPECT_EQ(r.error, c.error);
    }
    // The same size needs no index.
    lec_pair_view view = g.view();
    view.index = nullptr;
    const outcome<rewritten_files> same = rewrite_blocks(view, {{smap_at, smap(40), "x", {}}});
    ASSERT_TRUE(same.ok()) << same.error;
    EXPECT_TRUE(same.value.index.empty());
}
