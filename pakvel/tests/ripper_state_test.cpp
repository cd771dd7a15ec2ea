// Two rippers side by side: each keeps its own file, palette and costume,
// and what one frees or fails on leaves the other as it was.
#include "pakvel.h"

#include "costume_builder.h"
#include "decoder_state.h"
#include "lec_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace costume_fixture;

// One room whose palette has green `green` in every entry, and one costume
// of a single picture `width` pixels wide and 1 high, all of colour 1.
lec::bytes one_costume_file(std::uint8_t green, std::uint8_t width, bool dott)
{
    lec::bytes rgb;
    for (int i = 0; i < 256; ++i)
        lec::append(rgb, {std::uint8_t(i), green, 7});
    costume_builder cb(dott, false);
    const std::size_t img = cb.add_image(width, 1, 0, 0, {std::uint8_t(0x10 | width)});
    cb.layout_tables({{img}});
    using namespace lec;
    return xor_coded(lec_file({lflf(room({clut(rgb)}), {cost(cb.payload())})}));
}

class TwoRippers : public ::testing::Test, protected ripper_steps {
protected:
    void SetUp() override { set_color_depth(32); }

    bool load(ripper_state &ripper, const lec::bytes &stored)
    {
        return parse_lec_buffer(ripper, lec_buffer_of(stored), stored.size());
    }

    // The green of the shown picture's pixel x.
    static int green_at(const ripper_state &ripper, int x) { return getg(getpixel(ripper.images[0][0].bitmap, x, 0)); }

    std::unique_ptr<ripper_state> a = std::make_unique<ripper_state>();
    std::unique_ptr<ripper_state> b = std::make_unique<ripper_state>();
};

}   // namespace

TEST_F(TwoRippers, EachKeepsItsOwnFileCostumeAndPalette)
{
    ASSERT_TRUE(load(*a, one_costume_file(11, 3, false)));
    ASSERT_TRUE(load(*b, one_costume_file(22, 5, true)));
    browser_state shown_a, shown_b;
    ASSERT_TRUE(load_current_costume(*a, shown_a));
    ASSERT_TRUE(load_current_costume(*b, shown_b));

    EXPECT_EQ(a->costume_mode, MODE_MI2);
    EXPECT_EQ(a->offset_base, 2);
    EXPECT_EQ(b->costume_mode, MODE_DOTT);
    EXPECT_EQ(b->offset_base, 8);
    ASSERT_TRUE(a->images[0][0].valid && b->images[0][0].valid);
    EXPECT_EQ(a->images[0][0].width, 3);
    EXPECT_EQ(b->images[0][0].width, 5);
    EXPECT_EQ(green_at(*a, 2), 11);
    EXPECT_EQ(green_at(*b, 4), 22);
    EXPECT_EQ(a->costume_palette[1].g, 11);
    EXPECT_EQ(b->costume_palette[1].g, 22);

    // One leaving frees its own bitmaps and buffer only.
    destroy_costume_bitmaps(*b);
    free_file_buffer(*b);
    EXPECT_EQ(b->costume_count, 0);
    EXPECT_EQ(b->file_buffer, nullptr);
    ASSERT_EQ(a->costume_count, 1);
    ASSERT_NE(a->file_buffer, nullptr);
    EXPECT_EQ(green_at(*a, 2), 11);

    // A file one of them refuses leaves the other's loaded file alone.
    EXPECT_FALSE(load(*b, lec::xor_coded(lec::raw("not a LEC file"))));
    EXPECT_EQ(messages, std::vector<std::string>{"This is not a valid LEC file\n"});
    shown_a.reload = true;
    ASSERT_TRUE(load_current_costume(*a, shown_a));
    EXPECT_EQ(a->images[0][0].width, 3);
    EXPECT_EQ(green_at(*a, 0), 11);
}
