// The way back into a LEC file, in the core: the run-length encoder against
// the decoder, a stored picture's length, the index file and its agreement
// with the LEC file, and where changed pictures land.
#include "costume_builder.h"
#include "costume_encode.h"
#include "game_files.h"
#include "index_file.h"
#include "picture_import.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <thread>

using namespace lec;
using costume_fixture::costume_builder;

namespace {

// A stored picture of the given pixels (row-major) decoded back through the decoder.
costume_picture decode_encoded(const std::vector<std::uint8_t> &pixels, unsigned w, unsigned h, int colors,
                               std::vector<std::uint8_t> *codes = nullptr)
{
    costume_picture p;
    p.width = std::uint16_t(w);
    p.height = std::uint16_t(h);
    p.pixels = pixels;
    std::vector<std::uint8_t> block = {'C', 'O', 'S', 'T', 0, 0, 0, 0};
    const std::vector<std::uint8_t> stored = encode_costume_picture(p, colors);
    block.insert(block.end(), stored.begin(), stored.end());
    if (codes)
        codes->assign(stored.begin() + 12, stored.end());
    costume_picture back;
    EXPECT_TRUE(decode_costume_picture(block.data(), block.size(), 8, colors, back));
    const outcome<std::size_t> length = costume_picture_length(block.data(), block.size(), 8, colors);
    EXPECT_TRUE(length.ok()) << length.error;
    EXPECT_EQ(length.value, stored.size());
    return back;
}

// Column-major runs of one colour each: {colour, length}.
std::vector<std::uint8_t> column_runs(unsigned w, unsigned h, const std::vector<std::pair<int, unsigned>> &runs)
{
    std::vector<std::uint8_t> pixels(std::size_t(w) * h);
    std::size_t k = 0;
    for (const auto &[colour, n] : runs)
        for (unsigned i = 0; i < n; ++i, ++k)
            pixels[(k % h) * w + k / h] = std::uint8_t(colour);
    return pixels;
}

}   // namespace

TEST(CostumeEncoder, WritesTheOneShortestFormOfEachRun)
{
    const struct {
        const char *name;
        int colors;
        unsigned w, h;
        std::vector<std::pair<int, unsigned>> runs;
        std::vector<std::uint8_t> codes;
    } cases[] = {
        {"15 in the code byte", 16, 1, 15, {{3, 15}}, {0x3F}},
        {"16 takes a length byte", 16, 1, 16, {{3, 16}}, {0x30, 16}},
        {"7 in the code byte (32 colours)", 32, 1, 7, {{31, 7}}, {0xFF}},
        {"8 takes a length byte (32 colours)", 32, 1, 8, {{31, 8}}, {0xF8, 8}},
        {"255 in one piece", 16, 1, 255, {{1, 255}}, {0x10, 255}},
        {"256: 255, then 1 in the code byte", 16, 2, 128, {{1, 256}}, {0x10, 255, 0x11}},
        {"270: 255, then 15", 16, 2, 135, {{1, 270}}, {0x10, 255, 0x1F}},
        {"300: 255, then 45", 16, 3, 100, {{1, 300}}, {0x10, 255, 0x10, 45}},
        {"510: two pieces of 255", 16, 2, 255, {{2, 510}}, {0x20, 255, 0x20, 255}},
        {"runs go on into the next column", 16, 2, 3, {{1, 4}, {2, 2}}, {0x14, 0x22}},
        {"colour 0", 32, 3, 1, {{0, 2}, {9, 1}}, {0x02, 0x49}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> pixels = column_runs(c.w, c.h, c.runs);
        std::vector<std::uint8_t> codes;
        const costume_picture back = decode_encoded(pixels, c.w, c.h, c.colors, &codes);
        EXPECT_EQ(codes, c.codes);
        ASSERT_TRUE(back.valid);
        EXPECT_EQ(back.pixels, pixels);
    }
}

TEST(CostumeEncoder, RandomPicturesComeBackExactlyAndMatchTheFixtureEncoder)
{
    std::mt19937 random(26);
    for (int colors : {16, 32})
        for (int n = 0; n < 200; ++n) {
            const unsigned w = 1 + random() % 40, h = 1 + random() % 300;
            // Long runs and short ones: few colours, changing now and then.
            std::vector<std::uint8_t> column_major(std::size_t(w) * h);
            std::uint8_t colour = 0;
            for (auto &m : column_major) {
                if (random() % (n % 3 == 0 ? 400 : 4) == 0)
                    colour = std::uint8_t(random() % unsigned(colors));
                m = colour;
            }
            std::vector<std::uint8_t> pixels(column_major.size());
            std::vector<int> as_ints;
            for (std::size_t k = 0; k < column_major.size(); ++k) {
                pixels[(k % h) * w + k / h] = column_major[k];
                as_ints.push_back(column_major[k]);
            }
            std::vector<std::uint8_t> codes;
            const costume_picture back = decode_encoded(pixels, w, h, colors, &codes);
            ASSERT_TRUE(back.valid);
            ASSERT_EQ(back.pixels, pixels) << w << " x " << h;
            EXPECT_EQ(codes, costume_fixture::encode_columns(as_ints, colors == 32));
        }
}

TEST(CostumeEncoder, OldLengthIsWhatTheDecoderReadsNotWhatFollows)
{
    costume_builder cb(false, false);
    // 3 x 2 = 6 pixels; the last run asks for 9 and the decoder stops at 6.
    const std::size_t overshoot = cb.add_image(3, 2, 0, 0, {0x12, 0x29, 0xAA, 0xBB});
    const std::size_t empty_runs = cb.add_image(1, 2, 0, 0, {0x00, 0x00, 0x12, 0xCC});
    const std::size_t cut = cb.add_image(5, 5, 0, 0, {0x10, 200});
    const auto block = cb.finish();
    auto length = [&](std::size_t at) { return costume_picture_length(block.data(), block.size(), at, 16); };
    EXPECT_EQ(length(overshoot).value, 12u + 2);
    EXPECT_EQ(length(empty_runs).value, 12u + 3);
    // The last picture's data ends with the block: 25 pixels asked, the block ends first.
    EXPECT_FALSE(length(cut + 4).ok());
    EXPECT_FALSE(length(block.size() - 4).ok());
}

// ---- the index file and the LEC file together ----

namespace {

// A costume of two tables: table 0 shows pictures A, B and A again (a
// shared picture); table 1 shows C. Each picture h pixels high, one colour.
struct small_costume {
    bytes payload;
    std::size_t a = 0, b = 0, c = 0;
};

small_costume make_costume(bool dott, bool colors32, unsigned h = 4)
{
    costume_builder cb(dott, colors32);
    small_costume s;
    s.a = cb.add_image(2, std::uint16_t(h), -1, -std::int16_t(h),
                       costume_fixture::one_colour(1, 2 * std::size_t(h), colors32), 3, -2);
    s.b = cb.add_image(1, std::uint16_t(h), 0, 0, costume_fixture::one_colour(2, h, colors32));
    s.c = cb.add_image(1, 1, 5, 5, costume_fixture::one_colour(3, 1, colors32));
    cb.layout_tables({{s.a, s.b, s.a}, {s.c}});
    if (dott) {
        // The second size field a compiler writes: the size less 8.
        const std::uint32_t inner = std::uint32_t(cb.size() - 8);
        cb.put16(8, std::uint16_t(inner));
        cb.put16(10, std::uint16_t(inner >> 16));
    }
    s.payload = cb.payload();
    return s;
}

struct walked_pair {
    game_files game;
    lec_index walk;
    lec_pair_view view(bool with_index = true) const
    {
        return lec_pair_view{game.lec.data(), game.lec.size(), &walk, with_index ? game.index.data() : nullptr,
                             with_index ? game.index.size() : 0};
    }
};

walked_pair walk_game(game_files g)
{
    walked_pair p{std::move(g), {}};
    outcome<lec_index> w = index_lec(p.game.lec.data(), p.game.lec.size());
    EXPECT_TRUE(w.ok()) << w.error;
    p.walk = std::move(w.value);
    return p;
}

// Room 1: SCRP, COST 0, SOUN; room 2: COST 1, SCRP.
walked_pair two_rooms(bool dott, bool colors32)
{
    const small_costume c = make_costume(dott, colors32);
    return walk_game(build_game({{block("SCRP", raw("s1")), cost(c.payload), block("SOUN", raw("n1"))},
                                 {cost(c.payload), block("SCRP", raw("s2"))}}));
}

picture_change change_of(int costume, std::size_t offset, unsigned w, unsigned h, int x, int y,
                         std::vector<std::uint8_t> pixels)
{
    picture_change c;
    c.costume = costume;
    c.offset = std::uint16_t(offset);
    c.picture.width = std::uint16_t(w);
    c.picture.height = std::uint16_t(h);
    c.picture.x = std::int16_t(x);
    c.picture.y = std::int16_t(y);
    c.picture.pixels = std::move(pixels);
    return c;
}

std::uint32_t le32_at(const bytes &b, std::size_t at)
{
    return read_le32(b.data() + at);
}

std::uint32_t be32_at(const bytes &b, std::size_t at)
{
    return read_be32(b.data() + at);
}

}   // namespace

TEST(IndexFile, DirectoriesAreReadAndMustAgreeWithTheLecFile)
{
    walked_pair p = two_rooms(false, false);
    const outcome<std::vector<loff_entry>> loff = read_loff(p.game.lec.data(), p.game.lec.size());
    ASSERT_TRUE(loff.ok());
    ASSERT_EQ(loff.value.size(), 2u);
    EXPECT_EQ(loff.value[1].room, 2);
    EXPECT_EQ(loff.value[1].position, p.game.room_at[1]);
    const outcome<index_directories> dirs = read_index_file(p.game.index.data(), p.game.index.size());
    ASSERT_TRUE(dirs.ok()) << dirs.error;
    ASSERT_EQ(dirs.value.directories.size(), 4u);
    EXPECT_STREQ(dirs.value.directories[2].tag, "DCOS");
    EXPECT_EQ(dirs.value.directories[2].count, 3u);
    EXPECT_EQ(
        check_lec_agreement(p.game.lec.data(), p.game.lec.size(), p.walk, loff.value, p.game.index.data(), &dirs.value),
        "");

    const std::size_t dcos = dirs.value.directories[2].offsets_at;
    const std::size_t loff_room2 = 17 + 5 + 1;
    const struct {
        const char *name;
        bool in_lec;
        std::size_t at;
        std::uint32_t value;
        std::string message;
    } cases[] = {
        {"a costume offset off its block", false, dcos + 4, 99,
         "DCOS entry 1 (room 1, offset 99) does not lead to a COST block of the LEC file"},
        {"a costume offset on a script", false, dcos + 8, std::uint32_t(p.game.block_at[1][1] - p.game.room_at[1]),
         "DCOS entry 2 (room 2, offset " + std::to_string(p.game.block_at[1][1] - p.game.room_at[1]) +
             ") does not lead to a COST block of the LEC file"},
        {"a LOFF position off its ROOM", true, loff_room2, 1,
         "LOFF gives room 2 the position 1, which is not the start of a ROOM block of the LEC file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        walked_pair broken = p;
        put_le32((c.in_lec ? broken.game.lec : broken.game.index).data() + c.at, c.value);
        const auto l = read_loff(broken.game.lec.data(), broken.game.lec.size());
        const auto d = read_index_file(broken.game.index.data(), broken.game.index.size());
        ASSERT_TRUE(l.ok() && d.ok());
        EXPECT_EQ(check_lec_agreement(broken.game.lec.data(), broken.game.lec.size(), broken.walk, l.value,
                                      broken.game.index.data(), &d.value),
                  c.message);
    }

    bytes not_index = p.game.index;
    not_index[0] = 'X';
    EXPECT_FALSE(read_index_file(not_index.data(), not_index.size()).ok());
    bytes cut = p.game.index;
    cut.resize(cut.size() - 3);
    EXPECT_FALSE(read_index_file(cut.data(), cut.size()).ok());
}

class PictureImport : public ::testing::TestWithParam<std::tuple<bool, bool>> {
protected:
    bool dott() const { return std::get<0>(GetParam()); }
    bool colors32() const { return std::get<1>(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Modes, PictureImport, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto &mode) {
                             return std::string(std::get<0>(mode.param) ? "DOTT" : "MI2") +
                                    (std::get<1>(mode.param) ? "_32" : "_16");
                         });

TEST_P(PictureImport, ShorterPictureIsWrittenInPlaceAndNothingElseMoves)
{
    const walked_pair p = two_rooms(dott(), colors32());
    const small_costume c = make_costume(dott(), colors32());
    // B (1 x 4 of colour 2) becomes 1 x 2 of colour 3 at a new place: one code byte each.
    const auto result = apply_picture_changes(p.view(), {change_of(1, c.b, 1, 2, 7, -3, {3, 3})});
    ASSERT_TRUE(result.ok()) << result.error;
    const import_result &r = result.value;
    EXPECT_EQ(r.grown, 0);
    EXPECT_FALSE(r.index_changed);
    EXPECT_EQ(r.index, p.game.index);
    ASSERT_EQ(r.pictures.size(), 1u);
    EXPECT_FALSE(r.pictures[0].moved());
    EXPECT_EQ(r.pictures[0].old_length, 12u + 1);
    EXPECT_EQ(r.pictures[0].new_length, 12u + 1);
    ASSERT_EQ(r.lec.size(), p.game.lec.size());
    // Bytes differ only inside the picture's old header and codes.
    const std::size_t at = p.game.block_at[1][0] + c.b;
    for (std::size_t i = 0; i < r.lec.size(); ++i)
        if (i < at || i >= at + 13) {
            ASSERT_EQ(r.lec[i], p.game.lec[i]) << "byte " << i;
        }
    EXPECT_EQ(std::vector<std::uint8_t>(r.lec.begin() + std::ptrdiff_t(at), r.lec.begin() + std::ptrdiff_t(at) + 8),
              (std::vector<std::uint8_t>{1, 0, 2, 0, 7, 0, 0xFD, 0xFF}));
}

TEST_P(PictureImport, LongerPictureMovesToTheEndAndEverythingAfterItFollows)
{
    const walked_pair p = two_rooms(dott(), colors32());
    const small_costume c = make_costume(dott(), colors32());
    const std::size_t cost0 = p.game.block_at[0][1];
    const std::uint32_t old_cost = be32_at(p.game.lec, cost0 + 4);
    // C (1 x 1) and A (2 x 4, shown twice in table 0) both grow: 4 pixels of
    // 4 colours take 4 code bytes. Appended in the order of the lowest
    // slot showing each: A (table 0) before C (table 1).
    const std::vector<std::uint8_t> four = {1, 2, 3, 4};
    const auto result = apply_picture_changes(
        p.view(), {change_of(0, c.c, 1, 4, 0, 0, four), change_of(0, c.a, 2, 4, -1, -4, {1, 2, 3, 4, 5, 6, 7, 8})});
    ASSERT_TRUE(result.ok()) << result.error;
    const import_result &r = result.value;
    const std::size_t d_a = 12 + 8, d_c = 12 + 4;
    const std::size_t grown = d_a + d_c;
    EXPECT_EQ(r.grown, std::int64_t(grown));
    EXPECT_EQ(r.costumes_touched, 1);
    ASSERT_EQ(r.lec.size(), p.game.lec.size() + grown);
    ASSERT_EQ(r.pictures.size(), 2u);
    EXPECT_EQ(r.pictures[0].new_offset, old_cost + d_a);   // C after A
    EXPECT_EQ(r.pictures[1].new_offset, old_cost);

    // Sizes: the costume, its LFLF, LECF; DOTT's second size too.
    EXPECT_EQ(be32_at(r.lec, cost0 + 4), old_cost + grown);
    if (dott()) {
        EXPECT_EQ(le32_at(r.lec, cost0 + 8), old_cost + grown - 8);
    }
    const std::size_t lflf0 = p.game.room_at[0] - 8;
    EXPECT_EQ(be32_at(r.lec, lflf0 + 4), be32_at(p.game.lec, lflf0 + 4) + grown);
    EXPECT_EQ(be32_at(r.lec, p.game.room_at[1] - 8 + grown + 4), be32_at(p.game.lec, p.game.room_at[1] - 8 + 4));
    EXPECT_EQ(be32_at(r.lec, 4), be32_at(p.game.lec, 4) + grown);
    // LOFF: room 1 stays, room 2 moves.
    EXPECT_EQ(le32_at(r.lec, 18), p.game.room_at[0]);
    EXPECT_EQ(le32_at(r.lec, 23), p.game.room_at[1] + grown);
    // The old bytes stay; the lists name the new places.
    const auto old_a = p.game.lec.begin() + std::ptrdiff_t(cost0 + c.a);
    EXPECT_TRUE(std::equal(old_a, old_a + 12 + 2, r.lec.begin() + std::ptrdiff_t(cost0 + c.a)));
    const outcome<lec_index> walked = index_lec(r.lec.data(), r.lec.size());
    ASSERT_TRUE(walked.ok());
    const auto after = decode_costume_data(r.lec.data(), r.lec.size(), walked.value.costumes[0].costume);
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(after.value.image(0, 0)->offset, old_cost);
    EXPECT_EQ(after.value.image(0, 2)->offset, old_cost);   // the shared slot follows
    EXPECT_EQ(after.value.image(0, 1)->offset, c.b);
    EXPECT_EQ(after.value.image(1, 0)->offset, old_cost + d_a);
    EXPECT_EQ(after.value.image(1, 0)->pixels, four);
    EXPECT_EQ(after.value.image(0, 0)->move_x, 3);   // kept from the old header
    EXPECT_EQ(after.value.image(0, 0)->move_y, -2);

    // The index: room 1's sound after the costume moves; its script before
    // it, the costume itself and everything of room 2 stay.
    ASSERT_TRUE(r.index_changed);
    const auto dirs = read_index_file(r.index.data(), r.index.size());
    ASSERT_TRUE(dirs.ok());
    const auto &dd = dirs.value.directories;
    EXPECT_EQ(dd[0].offset(r.index.data(), 1), p.game.block_at[0][0] - p.game.room_at[0]);   // DSCR room 1
    EXPECT_EQ(dd[0].offset(r.index.data(), 2), p.game.block_at[1][1] - p.game.room_at[1]);   // DSCR room 2
    EXPECT_EQ(dd[1].offset(r.index.data(), 1), p.game.block_at[0][2] - p.game.room_at[0] + grown);   // DSOU
    EXPECT_EQ(dd[2].offset(r.index.data(), 1), p.game.block_at[0][1] - p.game.room_at[0]);   // DCOS
    EXPECT_EQ(dd[2].offset(r.index.data(), 2), p.game.block_at[1][0] - p.game.room_at[1]);
    // Nothing else of the index changed.
    bytes expected = p.game.index;
    put_le32(expected.data() + dd[1].offsets_at + 4, dd[1].offset(r.index.data(), 1));
    EXPECT_EQ(r.index, expected);
}

TEST_P(PictureImport, RefusalsNameTheirReason)
{
    const walked_pair p = two_rooms(dott(), colors32());
    const small_costume c = make_costume(dott(), colors32());
    const std::vector<std::uint8_t> long_one = {1, 2, 3, 4};
    bytes bad_index = p.game.index;
    bad_index[bad_index.size() - 30] ^= 0x40;
    const struct {
        const char *name;
        lec_pair_view view;
        std::vector<picture_change> changes;
        std::string starts;
    } cases[] = {
        {"moving without an index",
         p.view(false),
         {change_of(0, c.c, 1, 4, 0, 0, long_one)},
         "pictures that no longer fit where they are must move, and that needs the index file"},
        {"no such picture",
         p.view(),
         {change_of(0, c.c + 1, 1, 1, 0, 0, {1})},
         "costume 0, picture at byte " + std::to_string(c.c + 1) + ": the costume holds no such picture"},
        {"colour past the costume's",
         p.view(),
         {change_of(0, c.c, 1, 1, 0, 0, {std::uint8_t(colors32() ? 32 : 16)})},
         "costume 0, picture at byte " + std::to_string(c.c) + ": colour " + (colors32() ? "32" : "16")},
        {"no such costume", p.view(), {change_of(2, c.c, 1, 1, 0, 0, {1})}, "the LEC file has no costume 2"},
        {"an index of another file",
         {p.game.lec.data(), p.game.lec.size(), &p.walk, bad_index.data(), bad_index.size()},
         {change_of(0, c.c, 1, 1, 0, 0, {1})},
         "The index file does not match the LEC file: "},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        const auto r = apply_picture_changes(k.view, k.changes);
        EXPECT_EQ(r.error.substr(0, k.starts.size()), k.starts) << r.error;
    }
}

TEST_P(PictureImport, PictureThatWouldStartPast65535IsRefused)
{
    // A costume of 65530 bytes: an appended picture would start past 65535.
    costume_builder cb(dott(), colors32());
    const std::size_t a = cb.add_image(1, 1, 0, 0, costume_fixture::one_colour(1, 1, colors32()));
    cb.layout_tables({{a}});
    cb.append(bytes(65530 - cb.size(), 0));
    const walked_pair p = walk_game(build_game({{cost(cb.payload())}}));
    auto r = apply_picture_changes(p.view(), {change_of(0, a, 1, 3, 0, 0, {1, 2, 3})});
    ASSERT_TRUE(r.ok()) << r.error;   // starts at 65530
    EXPECT_EQ(r.value.pictures[0].new_offset, 65530u);

    costume_builder big(dott(), colors32());
    const std::size_t b = big.add_image(1, 1, 0, 0, costume_fixture::one_colour(1, 1, colors32()));
    big.layout_tables({{b}});
    big.append(bytes(65536 - big.size(), 0));
    const walked_pair q = walk_game(build_game({{cost(big.payload())}}));
    r = apply_picture_changes(q.view(), {change_of(0, b, 1, 3, 0, 0, {1, 2, 3})});
    EXPECT_EQ(r.error, "costume 0 would be too large: the picture at byte " + std::to_string(b) +
                           " no longer fits where it is, and at the end of the costume it would start at byte 65536, "
                           "past the 65535 that its image lists can reach");
}

TEST_P(PictureImport, CostumesWorkedSideBySideGiveTheSameFilesAndTheFirstReason)
{
    const walked_pair p = two_rooms(dott(), colors32());
    const small_costume c = make_costume(dott(), colors32());
    // The costumes' work in reverse order and on threads of its own, as a
    // pool may take it.
    const run_each backwards = [](std::size_t count, const std::function<void(std::size_t)> &work) {
        std::vector<std::thread> threads;
        for (std::size_t k = count; k-- > 0;)
            threads.emplace_back(work, k);
        for (std::thread &t : threads)
            t.join();
    };
    const std::vector<std::uint8_t> four = {1, 2, 3, 4};
    const std::vector<picture_change> both = {change_of(0, c.c, 1, 4, 0, 0, four),
                                              change_of(1, c.a, 2, 2, 0, 0, {1, 2, 3, 4})};
    const auto alone = apply_picture_changes(p.view(), both);
    const auto side_by_side = apply_picture_changes(p.view(), both, {}, backwards);
    ASSERT_TRUE(alone.ok() && side_by_side.ok()) << alone.error << side_by_side.error;
    EXPECT_EQ(side_by_side.value.lec, alone.value.lec);
    EXPECT_EQ(side_by_side.value.index, alone.value.index);
    EXPECT_EQ(side_by_side.value.costumes_touched, 2);
    ASSERT_EQ(side_by_side.value.pictures.size(), 2u);
    EXPECT_TRUE(side_by_side.value.pictures[0].moved());

    // Both costumes refused: the first one's reason, however they ran.
    const std::uint8_t past = colors32() ? 32 : 16;
    const auto refused = apply_picture_changes(
        p.view(), {change_of(1, c.a, 1, 1, 0, 0, {past}), change_of(0, c.c, 1, 1, 0, 0, {past})}, {}, backwards);
    EXPECT_EQ(refused.error.substr(0, refused.error.find(':')), "costume 0, picture at byte " + std::to_string(c.c));
}

TEST_P(PictureImport, NoChangeLeavesTheFilesAsTheyAreButStillChecksThem)
{
    const walked_pair p = two_rooms(dott(), colors32());
    const auto same = apply_picture_changes(p.view(), {});
    ASSERT_TRUE(same.ok()) << same.error;
    EXPECT_TRUE(same.value.lec.empty());
    EXPECT_FALSE(same.value.index_changed);
    EXPECT_EQ(same.value.index, p.game.index);
    EXPECT_EQ(same.value.grown, 0);
    EXPECT_TRUE(same.value.pictures.empty());

    bytes bad_index = p.game.index;
    bad_index[bad_index.size() - 30] ^= 0x40;
    const lec_pair_view wrong{p.game.lec.data(), p.game.lec.size(), &p.walk, bad_index.data(), bad_index.size()};
    EXPECT_EQ(apply_picture_changes(wrong, {}).error.substr(0, 42), "The index file does not match the LEC file");
}
