// The animation engine on small costumes built here: record table and mask
// order, limb windows, special commands, composing, mirroring, the loop and
// its cap, and damaged animation data.
#include "animation.h"
#include "costume_builder.h"
#include "costume_data.h"
#include "lec_builder.h"
#include "lec_file.h"
#include "process.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

using namespace costume_fixture;

namespace {

// A drawn pixel relative to the anchor, and its colour number.
using dot = std::tuple<int, int, int>;

std::vector<dot> dots(const anim_frame &frame)
{
    EXPECT_EQ(frame.pixels.size(), std::size_t(frame.width) * std::size_t(frame.height));
    std::vector<dot> out;
    for (int j = 0; j < frame.height; ++j)
        for (int i = 0; i < frame.width; ++i)
            if (const int c = frame.pixels[std::size_t(j) * std::size_t(frame.width) + std::size_t(i)])
                out.emplace_back(frame.left + i, frame.top + j, c);
    std::sort(out.begin(), out.end());
    return out;
}

// One pixel of colour `color` at (x, y) from the drawing position.
std::vector<std::uint8_t> pixel(int color)
{
    return {std::uint8_t(color << 4 | 1)};
}

// A costume whose limb j has the pictures `lists[j]` (byte offsets), laid
// out after the pictures; then commands and records.
struct anim_costume {
    costume_builder cb;
    std::vector<std::uint8_t> block;
    costume_data_result decoded;

    explicit anim_costume(int records = 24, std::uint8_t format = 0x58) : cb(false, false, format, records) {}

    // Limb lists of one-pixel pictures: lists[limb][k] = {x, y, colour, move_x, move_y}.
    struct dot_picture {
        int x, y, color, move_x = 0, move_y = 0;
    };
    void limbs(const std::vector<std::vector<dot_picture>> &lists)
    {
        std::vector<std::vector<std::size_t>> offsets;
        for (const auto &list : lists) {
            offsets.emplace_back();
            for (const dot_picture &p : list)
                offsets.back().push_back(cb.add_image(1, 1, std::int16_t(p.x), std::int16_t(p.y), pixel(p.color),
                                                      std::int16_t(p.move_x), std::int16_t(p.move_y)));
        }
        cb.layout_tables(offsets);
    }

    const costume_data &finish()
    {
        block = cb.finish();
        decoded = decode_costume_data(block.data(), block.size(), 0);
        EXPECT_TRUE(decoded.ok()) << decoded.error;
        return decoded.value;
    }
};

// The limbs' dots of every frame.
std::vector<std::vector<dot>> frames_of(const animation &anim)
{
    std::vector<std::vector<dot>> out;
    for (const anim_frame &f : anim.frames)
        out.push_back(dots(f));
    return out;
}

animation played(const costume_data &costume, int record)
{
    const animation_result r = play_record(costume, record);
    EXPECT_TRUE(r.ok()) << r.error;
    return r.value;
}

}   // namespace

// The note's example byte for byte: two limbs, one record, a looping and a
// play-once limb; 6 frames, the loop from frame 2, drawn mirrored.
TEST(Animation, TheWorkedExample)
{
    costume_builder cb(false, false, 0x58, 1);
    cb.add_record(0, {{0, 0, 3, false}, {1, 4, 2, true}});
    cb.set_commands({0, 1, 2, 1, 0, 1, 2});
    cb.reserve_tables({3, 3});
    for (int limb = 0; limb < 2; ++limb)
        for (int k = 0; k < 3; ++k)
            cb.set_slot(limb, k,
                        cb.add_image(1, 1, std::int16_t(limb == 0 ? 0 : 4), std::int16_t(k), pixel(1 + limb * 3 + k)));
    const std::vector<std::uint8_t> block = cb.finish();
    const std::vector<std::uint8_t> note = {0x44, 0x00, 0x4B, 0x00, 0x51, 0x00};
    EXPECT_TRUE(std::equal(note.begin(), note.end(), block.begin() + 0x1A));
    const std::vector<std::uint8_t> record = {0x3C, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x03, 0x04, 0x00,
                                              0x82, 0x00, 0x01, 0x02, 0x01, 0x00, 0x01, 0x02};
    EXPECT_TRUE(std::equal(record.begin(), record.end(), block.begin() + 0x3C));
    EXPECT_EQ(block[8], 0x00);
    EXPECT_EQ(block[9], 0x58);

    const costume_data_result costume = decode_costume_data(block.data(), block.size(), 0);
    ASSERT_TRUE(costume.ok());
    EXPECT_EQ(defined_records(costume.value), std::vector<int>{0});
    const animation anim = played(costume.value, 0);
    EXPECT_EQ(anim.record, 0);
    EXPECT_EQ(anim.chore, 0);
    EXPECT_EQ(anim.direction, 0);
    EXPECT_TRUE(anim.mirrored);
    EXPECT_EQ(anim.loop_start, 2);
    // Limb 0 shows 0 1 2 1 0 1, limb 1 shows 0 1 2 2 2 2; mirrored, x 0 lands
    // at -1 and x 4 at -5.
    const int limb0[] = {0, 1, 2, 1, 0, 1}, limb1[] = {0, 1, 2, 2, 2, 2};
    std::vector<std::vector<dot>> want;
    for (int f = 0; f < 6; ++f) {
        std::vector<dot> d = {{-1, limb0[f], 1 + limb0[f]}, {-5, limb1[f], 4 + limb1[f]}};
        std::sort(d.begin(), d.end());
        want.push_back(d);
    }
    EXPECT_EQ(frames_of(anim), want);
}

// Records are r = chore x 4 + direction; a table entry of 0 or a mask of 0
// is no record. Mask bit 15 is limb 0, and the limbs' entries follow in
// rising limb order; limb 15 animates although the browser never shows it.
TEST(Animation, RecordTableAndMaskBitOrder)
{
    anim_costume a(12);
    std::vector<std::vector<anim_costume::dot_picture>> lists(16);
    for (int limb = 0; limb < 16; ++limb)
        lists[std::size_t(limb)] = {{limb, 0, 1 + limb % 15}};
    // Table 15's list is reached through its own offset: give it one past
    // the others by laying out 16 lists by hand.
    a.cb.layout_tables(std::vector<std::vector<std::size_t>>{});
    std::vector<std::size_t> pictures;
    for (int limb = 0; limb < 16; ++limb)
        pictures.push_back(a.cb.add_image(1, 1, std::int16_t(limb), 0, pixel(1 + limb % 15)));
    for (int limb = 0; limb < 16; ++limb) {
        const std::size_t list = a.cb.append({0, 0});
        a.cb.put16(list, a.cb.stored(pictures[std::size_t(limb)]));
        a.cb.set_table_offset(limb, list);
    }
    a.cb.set_commands({0});
    a.cb.add_record(1, {{15, 0}});
    a.cb.add_record(9, {{1, 0}, {14, 0}});   // mask 0x4002
    a.cb.add_record(3, {});   // mask 0: not a record
    a.cb.add_record(11, {{0, 0}});
    const costume_data &c = a.finish();
    EXPECT_EQ(defined_records(c), (std::vector<int>{1, 9, 11}));

    EXPECT_EQ(frames_of(played(c, 1)), (std::vector<std::vector<dot>>{{{15, 0, 1}}}));
    const animation nine = played(c, 9);
    EXPECT_EQ(nine.chore, 2);
    EXPECT_EQ(nine.direction, 1);
    EXPECT_FALSE(nine.mirrored);
    EXPECT_EQ(frames_of(nine), (std::vector<std::vector<dot>>{{{1, 0, 2}, {14, 0, 15}}}));
    EXPECT_EQ(nine.loop_start, 0);
    EXPECT_FALSE(play_record(c, 3).ok());
    EXPECT_FALSE(play_record(c, 5).ok());
    EXPECT_FALSE(play_record(c, 40).ok());
}

// Looping and play-once windows, specials that draw nothing, and 0xFFFF,
// which switches a limb off and has no length byte after it.
TEST(Animation, WindowsSpecialsAndSwitchedOffLimbs)
{
    anim_costume a;
    a.limbs({{{0, 0, 1}, {0, 1, 2}, {0, 2, 3}}, {{5, 0, 4}}, {{9, 0, 5}}});
    a.cb.set_commands({0, 1, 2, 0x7B, 0x71, 0xC0, 0});
    a.cb.add_record(5, {{0, 0, 2, false}, {1, 6}, {2, 6}});   // init east: all three limbs
    a.cb.add_record(13, {{0, 0, 2, true}});   // stand east: play once
    a.cb.add_record(9, {{0, 0, 5, false}, {1, 0xFFFF}, {2, 6}});
    const costume_data &c = a.finish();

    const animation stand = played(c, 13);
    EXPECT_EQ(stand.loop_start, 2);
    EXPECT_EQ(frames_of(stand), (std::vector<std::vector<dot>>{{{0, 0, 1}, {5, 0, 4}, {9, 0, 5}},
                                                               {{0, 1, 2}, {5, 0, 4}, {9, 0, 5}},
                                                               {{0, 2, 3}, {5, 0, 4}, {9, 0, 5}}}));
    // Limb 1 off; hide, sound and any other special draw nothing for a frame.
    const animation walk = played(c, 9);
    EXPECT_EQ(walk.loop_start, 0);
    EXPECT_EQ(frames_of(walk), (std::vector<std::vector<dot>>{{{0, 0, 1}, {9, 0, 5}},
                                                              {{0, 1, 2}, {9, 0, 5}},
                                                              {{0, 2, 3}, {9, 0, 5}},
                                                              {{9, 0, 5}},
                                                              {{9, 0, 5}},
                                                              {{9, 0, 5}}}));
}

// A frame that draws nothing is empty: no size, no pixels.
TEST(Animation, HiddenFrameIsEmpty)
{
    anim_costume a;
    a.limbs({{{3, 3, 1}}});
    a.cb.set_commands({0x7B, 0});
    a.cb.add_record(14, {{0, 0, 1}});
    const costume_data &c = a.finish();
    const animation anim = played(c, 14);
    ASSERT_EQ(anim.frames.size(), 2u);
    EXPECT_EQ(anim.frames[0].width, 0);
    EXPECT_EQ(anim.frames[0].height, 0);
    EXPECT_TRUE(anim.frames[0].pixels.empty());
    EXPECT_EQ(dots(anim.frames[1]), (std::vector<dot>{{3, 3, 1}}));
}

// 0x79 stops a limb until 0x7A; the cursor moves on meanwhile, and the flag
// is part of the state that decides the loop.
TEST(Animation, StoppedFlag)
{
    anim_costume a;
    a.limbs({{{0, 0, 1}, {0, 0, 2}}});
    a.cb.set_commands({0, 0x79, 1, 0x7A, 1});
    a.cb.add_record(13, {{0, 0, 2}});   // 0, stop, 1 (still stopped), looping
    a.cb.add_record(14, {{0, 0, 4}});   // 0, stop, 1, start, 1
    const costume_data &c = a.finish();

    const animation stays = played(c, 13);
    // Drawn with (cursor, stopped): (0, no) (1, yes) (2, yes) (0, yes), then (1, yes) again.
    EXPECT_EQ(stays.loop_start, 1);
    EXPECT_EQ(frames_of(stays), (std::vector<std::vector<dot>>{{{0, 0, 1}}, {}, {}, {}}));

    const animation restarts = played(c, 14);
    EXPECT_EQ(restarts.loop_start, 0);
    EXPECT_EQ(frames_of(restarts), (std::vector<std::vector<dot>>{{{0, 0, 1}}, {}, {}, {}, {{0, 0, 2}}}));
}

// The flag belongs to the limb: starting another record does not clear it.
TEST(Animation, StoppedFlagSurvivesTheStartOfAnotherRecord)
{
    anim_costume a;
    a.limbs({{{0, 0, 1}}});
    a.cb.set_commands({0x79, 0, 0x7A});
    a.cb.add_record(13, {{0, 0}});   // stop
    a.cb.add_record(14, {{0, 1}});   // picture 0
    a.cb.add_record(15, {{0, 2, 1}});   // start, then picture 0
    const costume_data &c = a.finish();

    costume_player player(c);
    anim_frame frame;
    ASSERT_EQ(player.start(13), "");
    ASSERT_EQ(player.next_frame(frame, false), "");
    EXPECT_TRUE(player.limbs()[0].stopped);
    ASSERT_EQ(player.start(14), "");
    ASSERT_EQ(player.next_frame(frame, false), "");
    EXPECT_TRUE(dots(frame).empty());
    ASSERT_EQ(player.start(15), "");
    ASSERT_EQ(player.next_frame(frame, false), "");
    EXPECT_TRUE(dots(frame).empty());
    ASSERT_EQ(player.next_frame(frame, false), "");
    EXPECT_EQ(dots(frame), (std::vector<dot>{{0, 0, 1}}));
}

// Each drawn limb moves the ones after it by its picture's move values,
// within one frame; a limb that draws nothing moves nothing.
TEST(Animation, MoveValuesAddUpWithinOneFrameOnly)
{
    anim_costume a;
    a.limbs({{{0, 0, 1, 5, -2}}, {{0, 0, 2, 1, 1}}, {{0, 0, 3}}});
    a.cb.set_commands({0, 0x7B});
    a.cb.add_record(13, {{0, 0, 1}, {1, 0}, {2, 0}});
    const costume_data &c = a.finish();
    const animation anim = played(c, 13);
    EXPECT_EQ(frames_of(anim),
              (std::vector<std::vector<dot>>{{{0, 0, 1}, {5, -2, 2}, {6, -1, 3}}, {{0, 0, 2}, {1, 1, 3}}}));
}

// West records flip the frame about the anchor (x lands at -1 - x) unless
// bit 7 of the format byte is set.
TEST(Animation, MirroringAboutTheAnchor)
{
    for (const bool bit7 : {false, true}) {
        SCOPED_TRACE(bit7 ? "bit 7 set" : "bit 7 clear");
        anim_costume a(24, bit7 ? 0xD8 : 0x58);
        const std::size_t wide = a.cb.add_image(3, 1, 2, -1, encode_columns({1, 2, 3}, false));
        a.cb.layout_tables({{wide}});
        a.cb.set_commands({0});
        a.cb.add_record(12, {{0, 0}});
        a.cb.add_record(13, {{0, 0}});
        const costume_data &c = a.finish();

        const animation east = played(c, 13);
        ASSERT_EQ(east.frames.size(), 1u);
        EXPECT_FALSE(east.mirrored);
        EXPECT_EQ(east.frames[0].left, 2);
        EXPECT_EQ(east.frames[0].top, -1);
        EXPECT_EQ(dots(east.frames[0]), (std::vector<dot>{{2, -1, 1}, {3, -1, 2}, {4, -1, 3}}));

        const animation west = played(c, 12);
        ASSERT_EQ(west.frames.size(), 1u);
        EXPECT_EQ(west.mirrored, !bit7);
        if (bit7) {
            EXPECT_EQ(dots(west.frames[0]), dots(east.frames[0]));
        } else {
            EXPECT_EQ(west.frames[0].left, -5);
            EXPECT_EQ(west.frames[0].width, 3);
            EXPECT_EQ(dots(west.frames[0]), (std::vector<dot>{{-5, -1, 3}, {-4, -1, 2}, {-3, -1, 1}}));
        }
    }
}

// A talk record names the head only: the body keeps the pose of the init
// record of the same direction, started first. Other directions' init
// records play no part.
TEST(Animation, InitRecordOfTheSameDirectionFirst)
{
    anim_costume a;
    a.limbs({{{0, 5, 1}, {0, 5, 2}}, {{0, 0, 3}, {0, 0, 4}}});
    a.cb.set_commands({0, 1});
    a.cb.add_record(5, {{0, 0}, {1, 0}});   // init east: body 0, head 0
    a.cb.add_record(4, {{0, 1}, {1, 1}});   // init west: body 1, head 1
    a.cb.add_record(17, {{1, 1}});   // talk east: head 1
    a.cb.add_record(18, {{1, 1}});   // talk south: no init record
    const costume_data &c = a.finish();

    EXPECT_EQ(frames_of(played(c, 17)), (std::vector<std::vector<dot>>{{{0, 0, 4}, {0, 5, 1}}}));
    EXPECT_EQ(frames_of(played(c, 18)), (std::vector<std::vector<dot>>{{{0, 0, 4}}}));
    EXPECT_EQ(frames_of(played(c, 5)), (std::vector<std::vector<dot>>{{{0, 0, 3}, {0, 5, 1}}}));
}

// Windows whose lengths have no common loop within 1000 frames: the frames
// stop at 1000 and there is no loop start.
TEST(Animation, ThousandFrameCap)
{
    anim_costume a;
    a.limbs({{{0, 0, 1}}, {{1, 0, 2}}});
    a.cb.set_commands(std::vector<std::uint8_t>(256, 0));
    a.cb.add_record(13, {{0, 0, 127}, {1, 0, 126}});   // 128 and 127 commands
    a.cb.add_record(14, {{0, 0, 124}, {1, 0, 7}});   // 125 and 8: the loop at frame 1000
    const costume_data &c = a.finish();
    const animation capped = played(c, 13);
    EXPECT_EQ(capped.frames.size(), std::size_t(max_animation_frames));
    EXPECT_EQ(capped.loop_start, -1);
    const animation exact = played(c, 14);
    EXPECT_EQ(exact.frames.size(), 1000u);
    EXPECT_EQ(exact.loop_start, 0);
}

// Damaged animation data gives a message naming the record, never frames
// read from outside the block; pictures that cannot be found draw nothing.
TEST(Animation, DamagedAnimationData)
{
    struct Case {
        const char *name;
        int record;
        std::string message;
    };
    anim_costume a(24);
    a.limbs({{{0, 0, 1}}, {{1, 1, 2}}});
    a.cb.set_commands({0, 0, 0x70});
    a.cb.add_record(13, {{0, 60000, 0}});   // commands far outside
    a.cb.add_record(14, {{0, 0, 1}, {1, 1, 100}});   // limb 1's window runs off the block
    a.cb.add_record(21, {{0, 0}, {1, 0}});
    a.cb.add_record(7, {{0, 40000}});   // init north, damaged
    a.cb.add_record(19, {{1, 0}});   // talk north
    a.cb.set_record_stored(9, 0x7000);   // past the block
    a.cb.add_record(10, {{0, 2}, {1, 0}});   // limb 0's picture 0x70 lies past the block: nothing drawn
    const std::size_t last = a.cb.add_record(8, {{0, 0}, {1, 0}});
    std::vector<std::uint8_t> block = a.cb.finish();
    block.resize(last + 5);   // record 8 loses its second limb
    block[7] = std::uint8_t(block.size());
    block[6] = std::uint8_t(block.size() >> 8);
    costume_data_result decoded = decode_costume_data(block.data(), block.size(), 0);
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    costume_data &c = decoded.value;

    const Case cases[] = {
        {"command index outside", 13, "record 13 names commands 60000 to 60000 for limb 0, outside the costume block"},
        {"window runs off", 14, "record 14 names commands 1 to 101 for limb 1, outside the costume block"},
        {"init record of the direction damaged", 19,
         "record 7 names commands 40000 to 40000 for limb 0, outside the costume block"},
        {"record outside the block", 9, "record 9 lies outside the costume block"},
        {"record runs off the block", 8, "record 8 runs past the end of the costume block"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const animation_result r = play_record(c, k.record);
        EXPECT_EQ(r.error, k.message);
        EXPECT_TRUE(r.value.frames.empty());
    }
    EXPECT_EQ(frames_of(played(c, 10)), (std::vector<std::vector<dot>>{{{1, 1, 2}}}));
    EXPECT_EQ(frames_of(played(c, 21)), (std::vector<std::vector<dot>>{{{0, 0, 1}, {1, 1, 2}}}));

    // The command array moved past the block: every record names commands outside it.
    c.command_stored = 0x7000;
    EXPECT_FALSE(play_record(c, 21).ok());
}

// A record table that runs past the block is reported, and records before
// the cut still play.
TEST(Animation, RecordTableCutByTheBlockEnd)
{
    costume_builder cb(false, false, 0x58, 200);
    std::vector<std::uint8_t> block = cb.finish();
    block.resize(cb.record_table_pos() + 20);
    block[7] = std::uint8_t(block.size());
    const costume_data_result c = decode_costume_data(block.data(), block.size(), 0);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c.value.record_table.size(), 10u);
    EXPECT_FALSE(c.value.animation_error.empty());
    const animation_result r = play_record(c.value, 150);
    EXPECT_EQ(r.error, c.value.animation_error);
}

// Limbs far apart would make frames of billions of pixels: refused with a
// message before anything that size is made.
TEST(Animation, HugeFramesAreRefused)
{
    anim_costume a;
    a.limbs({{{-30000, -30000, 1}}, {{30000, 30000, 2}}});
    a.cb.set_commands({0});
    a.cb.add_record(13, {{0, 0}, {1, 0}});
    const costume_data &c = a.finish();
    const animation_result r = play_record(c, 13);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error, "record 13 is too large: its frames would take more than 64 million pixels");
    EXPECT_TRUE(r.value.frames.empty());
}

TEST(Animation, BoundsOfAllFrames)
{
    animation anim;
    anim.frames.resize(3);
    anim.frames[0] = anim_frame{-2, 1, 3, 2, std::vector<std::uint8_t>(6, 1)};
    anim.frames[2] = anim_frame{4, -3, 1, 1, {1}};
    const anim_bounds box = animation_bounds(anim);
    EXPECT_EQ(box.left, -2);
    EXPECT_EQ(box.top, -3);
    EXPECT_EQ(box.width, 7);
    EXPECT_EQ(box.height, 6);
    EXPECT_EQ(animation_bounds(animation{}).width, 0);
}

// The demo file's costumes move: every record each defines plays, and the
// sailor's walk is a cycle of four frames with the init record's limbs.
TEST(Animation, DemoCostumesMove)
{
    temp_dir dir;
    ASSERT_EQ(process::run(PAKVEL_MAKE_DEMO_LEC, {dir.file("demo.lec")}).exit_code, 0);
    const outcome<lec_data> read = read_lec_file(dir.file("demo.lec").c_str());
    ASSERT_TRUE(read.ok()) << read.error;
    const lec_data &file = read.value;
    const std::vector<std::vector<int>> records = {{4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27},
                                                   {},
                                                   {12, 13, 14, 15},
                                                   {8, 9, 10, 11, 12, 13, 14, 15},
                                                   {12, 13, 14, 15}};
    ASSERT_EQ(file.index.costumes.size(), records.size());
    for (std::size_t c = 0; c < records.size(); ++c) {
        SCOPED_TRACE("costume " + std::to_string(c));
        const costume_data_result costume =
            decode_costume_data(file.data.get(), file.size, file.index.costumes[c].costume);
        ASSERT_TRUE(costume.ok()) << costume.error;
        EXPECT_EQ(defined_records(costume.value), records[c]);
        for (int r : records[c]) {
            const animation_result played = play_record(costume.value, r);
            ASSERT_TRUE(played.ok()) << played.error;
            EXPECT_GE(played.value.loop_start, 0);
            for (const anim_frame &f : played.value.frames)
                EXPECT_GT(f.width * f.height, 0);
        }
    }
    const costume_data_result sailor = decode_costume_data(file.data.get(), file.size, file.index.costumes[0].costume);
    const animation walk = played(sailor.value, 9);
    EXPECT_EQ(walk.frames.size(), 4u);
    EXPECT_EQ(walk.loop_start, 0);
    EXPECT_NE(walk.frames[0].pixels, walk.frames[1].pixels);
    EXPECT_TRUE(played(sailor.value, 8).mirrored);
    const costume_data_result ball = decode_costume_data(file.data.get(), file.size, file.index.costumes[2].costume);
    const animation bounce = played(ball.value, 13);
    EXPECT_EQ(bounce.frames.size(), 8u);
    EXPECT_EQ(bounce.frames[4].height, 24);   // squashed as it lands
}
