// The animation view's drawing, without a screen.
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

}   // namespace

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
