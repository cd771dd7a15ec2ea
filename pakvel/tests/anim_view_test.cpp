// The animation view's records, frames and keys, and its drawing, without a screen.
#include "anim_view.h"
#include "pakvel.h"

#include "decoder_state.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// An animation of `count` one-pixel frames, frame k drawing colour 1 at
// (k, 0) from the anchor.
animation frames_of(int record, int count, int loop_start)
{
    animation a;
    a.record = record;
    a.chore = record / 4;
    a.direction = record & 3;
    for (int k = 0; k < count; ++k)
        a.frames.push_back(anim_frame{k, 0, 1, 1, {1}});
    a.loop_start = loop_start;
    return a;
}

// Plays every record as 3 frames looping from 1, apart from those given.
struct fake_engine {
    std::map<int, animation_result> special;
    std::vector<int> played;

    record_player player()
    {
        return [this](int record) {
            played.push_back(record);
            const auto at = special.find(record);
            if (at != special.end())
                return at->second;
            return animation_result{frames_of(record, 3, 1), {}};
        };
    }
};

int shown_record(const anim_view &v)
{
    return v.current >= 0 ? v.records[std::size_t(v.current)] : -1;
}

}   // namespace

TEST(AnimView, OpensOnTheWalkElseTheFirstRecordAndPlays)
{
    const struct {
        const char *name;
        std::vector<int> records;
        int want;
    } cases[] = {
        {"walk, first defined direction", {4, 5, 9, 11, 12}, 9},
        {"walk west", {8, 9, 10, 11}, 8},
        {"no walk: the first record", {4, 13, 25}, 4},
        {"one record", {30}, 30},
        {"no records", {}, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake_engine engine;
        anim_view v;
        v.paused = true;   // from an earlier costume: opening plays all the same
        v.frame = 2;
        open_anim_view(v, c.records, engine.player());
        EXPECT_EQ(shown_record(v), c.want);
        EXPECT_EQ(v.frame, 0);
        EXPECT_FALSE(v.paused);
        EXPECT_EQ(anim_is_running(v), c.want >= 0);
        EXPECT_EQ(engine.played, c.want >= 0 ? std::vector<int>{c.want} : std::vector<int>{});
    }
}

TEST(AnimView, RecordAndDirectionKeys)
{
    // Chore 2 lacks north, chore 3 has only south.
    const std::vector<int> records = {4, 8, 9, 10, 14};
    const struct {
        const char *name;
        int from;
        int scancode;
        int want;   // record shown after the key; the same as `from` when nothing changes
    } cases[] = {
        {"Right: the next defined record", 8, KEY_RIGHT, 9},
        {"Right across chores", 10, KEY_RIGHT, 14},
        {"Right on the last record", 14, KEY_RIGHT, 14},
        {"Left: the one before", 9, KEY_LEFT, 8},
        {"Left on the first record", 4, KEY_LEFT, 4},
        {"Up: the next direction of the chore", 8, KEY_UP, 9},
        {"Up passes over an undefined direction, round", 10, KEY_UP, 8},
        {"Down round from west", 8, KEY_DOWN, 10},
        {"Down", 10, KEY_DOWN, 9},
        {"Up with no other direction", 14, KEY_UP, 14},
        {"Down with no other direction", 4, KEY_DOWN, 4},
        {"A key not the view's", 8, KEY_F10, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake_engine engine;
        anim_view v;
        open_anim_view(v, records, engine.player());
        while (shown_record(v) != c.from)
            ASSERT_TRUE(anim_view_key(v, shown_record(v) < c.from ? KEY_RIGHT : KEY_LEFT, engine.player()));
        v.frame = 2;
        v.paused = true;
        EXPECT_EQ(anim_view_key(v, c.scancode, engine.player()), c.want != c.from);
        EXPECT_EQ(shown_record(v), c.want);
        EXPECT_EQ(v.shown.value.record, c.want);
        // A record shown afresh starts at its first frame; the pause stays.
        EXPECT_EQ(v.frame, c.want != c.from ? 0 : 2);
        EXPECT_TRUE(v.paused);
    }
}

TEST(AnimView, FramesFollowTheLoop)
{
    const struct {
        const char *name;
        int count, loop_start;
        std::vector<int> playing;   // frames shown from frame 0, tick by tick
    } cases[] = {
        {"loop from the middle", 6, 2, {0, 1, 2, 3, 4, 5, 2, 3, 4, 5, 2}},
        {"loop from the start", 3, 0, {0, 1, 2, 0, 1}},
        {"held last frame", 4, 3, {0, 1, 2, 3, 3, 3}},
        {"cap hit: again from the start", 3, -1, {0, 1, 2, 0, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake_engine engine;
        engine.special[8] = {frames_of(8, c.count, c.loop_start), {}};
        anim_view v;
        open_anim_view(v, {8}, engine.player());
        std::vector<int> seen = {v.frame};
        while (seen.size() < c.playing.size()) {
            const int before = v.frame;
            EXPECT_EQ(anim_tick(v), anim_next_frame(v.shown.value, before) != before);
            seen.push_back(v.frame);
        }
        EXPECT_EQ(seen, c.playing);
        for (int f = 0; f < c.count; ++f)
            EXPECT_EQ(anim_previous_frame(v.shown.value, f), f == 0 ? c.count - 1 : f - 1);
    }
}

TEST(AnimView, PauseAndSteppingOneFrame)
{
    fake_engine engine;
    engine.special[8] = {frames_of(8, 4, 1), {}};
    anim_view v;
    open_anim_view(v, {8}, engine.player());

    // Playing: the step keys are not for now.
    EXPECT_FALSE(anim_view_key(v, KEY_STOP, engine.player()));
    EXPECT_FALSE(anim_view_key(v, KEY_COMMA, engine.player()));
    EXPECT_EQ(v.frame, 0);

    ASSERT_TRUE(anim_view_key(v, KEY_SPACE, engine.player()));
    EXPECT_TRUE(v.paused);
    EXPECT_FALSE(anim_is_running(v));
    EXPECT_FALSE(anim_tick(v));
    EXPECT_EQ(v.frame, 0);

    const struct {
        int scancode;
        int want_frame;
    } steps[] = {{KEY_STOP, 1},  {KEY_STOP, 2},  {KEY_STOP, 3}, {KEY_STOP, 1},
                 {KEY_COMMA, 0}, {KEY_COMMA, 3}, {KEY_COMMA, 2}};
    for (const auto &s : steps) {
        EXPECT_TRUE(anim_view_key(v, s.scancode, engine.player()));
        EXPECT_EQ(v.frame, s.want_frame);
    }

    ASSERT_TRUE(anim_view_key(v, KEY_SPACE, engine.player()));
    EXPECT_FALSE(v.paused);
    EXPECT_TRUE(anim_tick(v));
    EXPECT_EQ(v.frame, 3);
    EXPECT_EQ(engine.played, std::vector<int>{8});   // nothing played again
}

TEST(AnimView, StillViewsDoNotRun)
{
    fake_engine engine;
    engine.special[4] = {frames_of(4, 1, 0), {}};
    engine.special[5] = {{}, "record 5 runs off the costume"};
    anim_view v;

    // One frame: nothing to play, but Space still pauses.
    open_anim_view(v, {4, 5}, engine.player());
    EXPECT_TRUE(anim_has_frames(v));
    EXPECT_FALSE(anim_is_running(v));
    EXPECT_FALSE(anim_tick(v));

    // Damaged data: no frames, no pause, no steps; the other records stay reachable.
    ASSERT_TRUE(anim_view_key(v, KEY_RIGHT, engine.player()));
    EXPECT_FALSE(v.shown.ok());
    EXPECT_FALSE(anim_has_frames(v));
    EXPECT_FALSE(anim_is_running(v));
    EXPECT_FALSE(anim_view_key(v, KEY_SPACE, engine.player()));
    EXPECT_FALSE(anim_tick(v));
    EXPECT_TRUE(anim_view_key(v, KEY_LEFT, engine.player()));
    EXPECT_TRUE(v.shown.ok());

    // No records: every key does nothing.
    open_anim_view(v, {}, engine.player());
    for (int k : {KEY_LEFT, KEY_RIGHT, KEY_UP, KEY_DOWN, KEY_SPACE, KEY_STOP, KEY_COMMA})
        EXPECT_FALSE(anim_view_key(v, k, engine.player())) << "scan code " << k;
    EXPECT_FALSE(anim_tick(v));
}

TEST(AnimView, Names)
{
    EXPECT_STREQ(direction_name(0), "west");
    EXPECT_STREQ(direction_name(1), "east");
    EXPECT_STREQ(direction_name(2), "south");
    EXPECT_STREQ(direction_name(3), "north");
    EXPECT_STREQ(chore_name(2), "walk");
    EXPECT_STREQ(chore_name(4), "talk start");
    EXPECT_STREQ(chore_name(9), "");
}

// ---- drawing ----

class AnimDrawTest : public ::testing::Test, protected costume_fixture::decoder_state {
protected:
    void SetUp() override
    {
        start_decoding(32);
        for (int i = 0; i < 256; ++i)
            ripper.costume_palette[i] = rgb8{std::uint8_t(i), std::uint8_t(255 - i), 40};
        ripper.color_count = 16;
        for (int m = 0; m < 32; ++m)
            ripper.costume_color_map[m] = std::uint8_t(100 + m);
        view = create_bitmap(320, 200);
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override
    {
        destroy_bitmap(view);
        stop_decoding();
    }
    int at(int x, int y) const { return getpixel(view, x, y); }
    BITMAP *view = nullptr;
};

TEST_F(AnimDrawTest, TheFrameLiesAtTheReferencePointColourZeroLetsTheLinesThrough)
{
    // 3 by 2 from (-1, -2): row 0 colours 1 0 2, row 1 colours 3 3 3.
    animation a;
    a.frames.push_back(anim_frame{-1, -2, 3, 2, {1, 0, 2, 3, 3, 3}});
    a.loop_start = 0;
    fake_engine engine;
    engine.special[8] = {a, {}};
    anim_view v;
    open_anim_view(v, {8}, engine.player());
    browser_state s;
    compose_anim_view(ripper, view, s, v, "palette: room 0 (own)");

    EXPECT_EQ(at(159, 118), makecol(101, 154, 40));
    EXPECT_EQ(at(160, 118), makecol(255, 255, 255));   // colour 0: the line shows through
    EXPECT_EQ(at(161, 118), makecol(102, 153, 40));
    EXPECT_EQ(at(160, 119), makecol(103, 152, 40));
    EXPECT_EQ(at(161, 119), makecol(103, 152, 40));
    EXPECT_EQ(at(162, 119), makecol(0, 0, 0));
    EXPECT_EQ(at(170, 120), makecol(255, 255, 255));
    // The swatches as the picture view draws them.
    EXPECT_EQ(at(8, 180), makecol(100, 155, 40));
    EXPECT_EQ(at(16 + 8 * 15, 188), makecol(115, 140, 40));
    EXPECT_EQ(at(17 + 8 * 15, 184), makecol(0, 0, 0));
}

TEST_F(AnimDrawTest, FramesPartlyOrWhollyOutsideTheViewAreCut)
{
    const struct {
        const char *name;
        anim_frame frame;
        int x, y;   // a view pixel the frame covers, or -1
    } cases[] = {
        {"over the top left corner", {-200, -150, 50, 40, std::vector<std::uint8_t>(2000, 1)}, 0, 0},
        {"over the bottom right corner", {150, 70, 20, 20, std::vector<std::uint8_t>(400, 1)}, 319, 199},
        {"far away", {30000, -30000, 2, 2, {1, 1, 1, 1}}, -1, -1},
        {"nothing drawn", {}, -1, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        animation a;
        a.frames.push_back(c.frame);
        fake_engine engine;
        engine.special[8] = {a, {}};
        anim_view v;
        open_anim_view(v, {8}, engine.player());
        browser_state s;
        compose_anim_view(ripper, view, s, v, "");
        if (c.x >= 0) {
            EXPECT_EQ(at(c.x, c.y), makecol(101, 154, 40));
        }
        EXPECT_EQ(at(160, 60), makecol(255, 255, 255));
    }
}

// ---- the browser's keys in either view ----

TEST(AnimViewKeys, TheBrowserHandsTheViewItsKeysAndKeepsTheRest)
{
    const struct {
        const char *name;
        bool animating;
        int scancode;
        browser_action want;
    } cases[] = {
        {"A opens the view", false, KEY_A, browser_action::toggle_animation},
        {"A leaves it", true, KEY_A, browser_action::toggle_animation},
        {"P among the pictures", false, KEY_P, browser_action::next_palette},
        {"P in the view", true, KEY_P, browser_action::next_palette},
        {"Esc leaves from the view", true, KEY_ESC, browser_action::leave},
        {"Right is the view's", true, KEY_RIGHT, browser_action::animation_key},
        {"Up is the view's", true, KEY_UP, browser_action::animation_key},
        {"Space is the view's", true, KEY_SPACE, browser_action::animation_key},
        {"F10 saves nothing from the view", true, KEY_F10, browser_action::animation_key},
        {"F10 among the pictures", false, KEY_F10, browser_action::save_image},
    };
    const auto ripper = std::make_unique<ripper_state>();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        browser_state s;
        s.reload = false;
        s.animating = c.animating;
        s.current_table = 3;
        s.current_image = 5;
        EXPECT_EQ(apply_key(*ripper, s, c.scancode), c.want);
        // The picture browser's place is kept for its return.
        EXPECT_EQ(s.current_table, 3);
        EXPECT_EQ(s.current_image, 5);
        EXPECT_EQ(s.animating, c.animating);
        EXPECT_FALSE(s.redraw);
        EXPECT_FALSE(s.reload);
    }

    // PgDn changes costume from the view as from the pictures.
    ripper->costume_count = 3;
    browser_state s;
    s.animating = true;
    s.reload = false;
    EXPECT_EQ(apply_key(*ripper, s, KEY_PGDN), browser_action::none);
    EXPECT_EQ(s.current_costume, 1);
    EXPECT_TRUE(s.reload);
}
