// Stepping a costume through the file's room palettes in the browser: its
// pictures in the palette shown.
#include "palette_cycle.h"
#include "pakvel.h"

#include "costume_builder.h"
#include "decoder_state.h"
#include "lec_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// ---- in the browser ----

namespace {

using namespace costume_fixture;

// Room r's palette: entry i = (i, 10 * r + 1, 7).
lec::bytes room_colours(int r)
{
    lec::bytes rgb;
    for (int i = 0; i < 256; ++i)
        lec::append(rgb, {std::uint8_t(i), std::uint8_t(10 * r + 1), 7});
    return rgb;
}

// One 1x1 picture of colour 1, which the colour map sends to palette entry 50.
lec::bytes one_pixel_costume()
{
    costume_builder cb(false, false);
    cb.set_color_map({0, 50});
    const std::size_t img = cb.add_image(1, 1, 0, 0, {0x11});
    cb.layout_tables({{img}});
    return cb.payload();
}

class PaletteBrowserTest : public ::testing::Test, protected decoder_state {
protected:
    void SetUp() override
    {
        start_decoding(32);
        // Room 0: CLUT and costume 0; room 1: no palette, costume 1;
        // room 2: palette through PALS, no costume; room 3: CLUT, costume 2.
        using namespace lec;
        const bytes plain = lec_file({
            lflf(room({clut(room_colours(0))}), {cost(one_pixel_costume())}),
            lflf(room({}), {cost(one_pixel_costume())}),
            lflf(room({pals(apal(room_colours(2)))})),
            lflf(room({clut(room_colours(3))}), {cost(one_pixel_costume())}),
        });
        const bytes stored = xor_coded(plain);
        auto *copy = static_cast<unsigned char *>(std::malloc(stored.size()));
        std::memcpy(copy, stored.data(), stored.size());
        ASSERT_TRUE(parse_lec_buffer(ripper, lec_buffer(copy), stored.size()));
        ASSERT_EQ(ripper.costume_count, 3);
    }
    void TearDown() override
    {
        stop_decoding();
        ripper.room_count = 0;
    }

    // The green of the costume's one pixel tells the room its palette came from.
    int shown_room_green() const { return getg(getpixel(ripper.images[0][0].bitmap, 0, 0)); }
};

}   // namespace

TEST_F(PaletteBrowserTest, PStepsThroughEveryRoomPaletteAndMakesThePicturesAgain)
{
    browser_state s;
    ASSERT_TRUE(load_current_costume(ripper, s));
    ASSERT_EQ(s.current_costume, 0);
    EXPECT_EQ(shown_room_green(), 1);
    EXPECT_FALSE(s.palette_chosen);

    const struct {
        int green;
        const char *text;
    } steps[] = {
        {21, "palette: room 2"},
        {31, "palette: room 3"},
        {1, "palette: room 0 (own)"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.text);
        s.redraw = false;
        EXPECT_EQ(apply_key(ripper, s, KEY_P), browser_action::next_palette);
        ASSERT_TRUE(show_next_palette(ripper, s));
        EXPECT_TRUE(s.redraw);
        EXPECT_TRUE(s.palette_chosen);
        EXPECT_EQ(shown_room_green(), step.green);
        EXPECT_EQ(shown_palette_text(ripper, s), step.text);
        // The picture browser stays where it was.
        EXPECT_EQ(s.current_table, 0);
        EXPECT_EQ(s.current_image, 0);
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(PaletteBrowserTest, AnotherRoomsPaletteDoesNotPassOnToTheNextCostume)
{
    browser_state s;
    ASSERT_TRUE(load_current_costume(ripper, s));
    ASSERT_TRUE(show_next_palette(ripper, s));   // room 2's colours on costume 0
    ASSERT_EQ(shown_room_green(), 21);

    // Costume 1's room has no palette: it keeps costume 0's own colours.
    apply_key(ripper, s, KEY_PGDN);
    ASSERT_TRUE(load_current_costume(ripper, s));
    EXPECT_EQ(s.current_costume, 1);
    EXPECT_EQ(shown_room_green(), 1);
    EXPECT_FALSE(s.palette_chosen);
    EXPECT_EQ(shown_palette_text(ripper, s), "palette: kept, room 1 has none");

    const int want[] = {21, 31, 1, 1};   // rooms 2, 3, 0, then the kept colours again
    for (int green : want) {
        ASSERT_TRUE(show_next_palette(ripper, s));
        EXPECT_EQ(shown_room_green(), green);
    }
    EXPECT_EQ(s.palette_room, -1);
}
