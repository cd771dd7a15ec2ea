// The animation view's records, frames and keys, and the browser's keys in
// either view.
#include "anim_state.h"

#include <gtest/gtest.h>

#include <map>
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
        browse_key key;
        int want;   // record shown after the key; the same as `from` when nothing changes
    } cases[] = {
        {"Right: the next defined record", 8, browse_key::right, 9},
        {"Right across chores", 10, browse_key::right, 14},
        {"Right on the last record", 14, browse_key::right, 14},
        {"Left: the one before", 9, browse_key::left, 8},
        {"Left on the first record", 4, browse_key::left, 4},
        {"Up: the next direction of the chore", 8, browse_key::up, 9},
        {"Up passes over an undefined direction, round", 10, browse_key::up, 8},
        {"Down round from west", 8, browse_key::down, 10},
        {"Down", 10, browse_key::down, 9},
        {"Up with no other direction", 14, browse_key::up, 14},
        {"Down with no other direction", 4, browse_key::down, 4},
        {"A key not the view's", 8, browse_key::save_image, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake_engine engine;
        anim_view v;
        open_anim_view(v, records, engine.player());
        while (shown_record(v) != c.from)
            ASSERT_TRUE(
                anim_view_key(v, shown_record(v) < c.from ? browse_key::right : browse_key::left, engine.player()));
        v.frame = 2;
        v.paused = true;
        EXPECT_EQ(anim_view_key(v, c.key, engine.player()), c.want != c.from);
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
    EXPECT_FALSE(anim_view_key(v, browse_key::step_forward, engine.player()));
    EXPECT_FALSE(anim_view_key(v, browse_key::step_back, engine.player()));
    EXPECT_EQ(v.frame, 0);

    ASSERT_TRUE(anim_view_key(v, browse_key::pause, engine.player()));
    EXPECT_TRUE(v.paused);
    EXPECT_FALSE(anim_is_running(v));
    EXPECT_FALSE(anim_tick(v));
    EXPECT_EQ(v.frame, 0);

    const struct {
        browse_key key;
        int want_frame;
    } steps[] = {{browse_key::step_forward, 1}, {browse_key::step_forward, 2}, {browse_key::step_forward, 3},
                 {browse_key::step_forward, 1}, {browse_key::step_back, 0},    {browse_key::step_back, 3},
                 {browse_key::step_back, 2}};
    for (const auto &s : steps) {
        EXPECT_TRUE(anim_view_key(v, s.key, engine.player()));
        EXPECT_EQ(v.frame, s.want_frame);
    }

    ASSERT_TRUE(anim_view_key(v, browse_key::pause, engine.player()));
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
    ASSERT_TRUE(anim_view_key(v, browse_key::right, engine.player()));
    EXPECT_FALSE(v.shown.ok());
    EXPECT_FALSE(anim_has_frames(v));
    EXPECT_FALSE(anim_is_running(v));
    EXPECT_FALSE(anim_view_key(v, browse_key::pause, engine.player()));
    EXPECT_FALSE(anim_tick(v));
    EXPECT_TRUE(anim_view_key(v, browse_key::left, engine.player()));
    EXPECT_TRUE(v.shown.ok());

    // No records: every key does nothing.
    open_anim_view(v, {}, engine.player());
    for (browse_key k : {browse_key::left, browse_key::right, browse_key::up, browse_key::down, browse_key::pause,
                         browse_key::step_forward, browse_key::step_back})
        EXPECT_FALSE(anim_view_key(v, k, engine.player())) << "key " << int(k);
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

// ---- the browser's keys in either view ----

TEST(AnimViewKeys, TheBrowserHandsTheViewItsKeysAndKeepsTheRest)
{
    const struct {
        const char *name;
        bool animating;
        browse_key key;
        browser_action want;
    } cases[] = {
        {"A opens the view", false, browse_key::toggle_animation, browser_action::toggle_animation},
        {"A leaves it", true, browse_key::toggle_animation, browser_action::toggle_animation},
        {"P among the pictures", false, browse_key::next_palette, browser_action::next_palette},
        {"P in the view", true, browse_key::next_palette, browser_action::next_palette},
        {"Esc leaves from the view", true, browse_key::quit, browser_action::leave},
        {"Right is the view's", true, browse_key::right, browser_action::animation_key},
        {"Up is the view's", true, browse_key::up, browser_action::animation_key},
        {"Space is the view's", true, browse_key::pause, browser_action::animation_key},
        {"F10 saves nothing from the view", true, browse_key::save_image, browser_action::animation_key},
        {"F10 among the pictures", false, browse_key::save_image, browser_action::save_image},
    };
    const costume_data costume;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        browser_state s;
        s.reload = false;
        s.animating = c.animating;
        s.current_table = 3;
        s.current_image = 5;
        EXPECT_EQ(apply_key(costume, 0, s, c.key), c.want);
        // The picture browser's place is kept for its return.
        EXPECT_EQ(s.current_table, 3);
        EXPECT_EQ(s.current_image, 5);
        EXPECT_EQ(s.animating, c.animating);
        EXPECT_FALSE(s.redraw);
        EXPECT_FALSE(s.reload);
    }

    // PgDn changes costume from the view as from the pictures.
    browser_state s;
    s.animating = true;
    s.reload = false;
    EXPECT_EQ(apply_key(costume, 3, s, browse_key::next_costume), browser_action::none);
    EXPECT_EQ(s.current_costume, 1);
    EXPECT_TRUE(s.reload);
}
