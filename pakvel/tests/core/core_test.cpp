// The pure decoders without Allegro: the LEC index with each room's palette,
// the palette block, and the costume value the browser and the export share.
#include "costume_builder.h"
#include "costume_data.h"
#include "lec_builder.h"
#include "lec_index.h"
#include "palette.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace costume_fixture;

TEST(LecIndex, RoomsWithTheirPalettesAndCostumesWithTheirRooms)
{
    using namespace lec;
    bytes file = lec_file({
        lflf(room({block("RMHD"), clut()}), {cost(), cost()}),
        lflf(room({pals(apal())}), {block("SOUN")}),
        lflf(room({}), {cost()}),
    });
    const outcome<lec_index> indexed = index_lec(file.data(), file.size());
    ASSERT_TRUE(indexed.ok()) << indexed.error;
    const lec_index &index = indexed.value;
    ASSERT_EQ(index.rooms.size(), 3u);
    ASSERT_EQ(index.costumes.size(), 3u);
    const std::string tags[] = {"CLUT", "APAL"};
    for (int r = 0; r < 2; ++r)
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(file.data() + index.rooms[std::size_t(r)].palette), 4),
                  tags[r]);
    EXPECT_EQ(index.rooms[2].palette, no_block);
    EXPECT_EQ(index.costumes[0].room, 0);
    EXPECT_EQ(index.costumes[1].room, 0);
    EXPECT_EQ(index.costumes[2].room, 2);
    EXPECT_EQ(index.costumes[1].palette, index.rooms[0].palette);

    file[8] = 'X';
    const outcome<lec_index> bad = index_lec(file.data(), file.size());
    EXPECT_EQ(bad.error, "The file has an invalid LOFF block");
    EXPECT_TRUE(bad.value.costumes.empty() && bad.value.rooms.empty());
}

TEST(PaletteBlock, ColoursOrTheMessage)
{
    const std::vector<std::uint8_t> good = palette_block("APAL", [](int i) { return color{std::uint8_t(i), 7, 9}; });
    const palette_result p = decode_palette_block(good.data(), good.size(), 0);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.value[200].r, 200);
    EXPECT_EQ(p.value[200].g, 7);
    EXPECT_EQ(p.value[200].b, 9);
    const std::vector<std::uint8_t> cut(good.begin(), good.end() - 1);
    EXPECT_EQ(decode_palette_block(cut.data(), cut.size(), 0).error, "The file has an invalid palette block");
    EXPECT_FALSE(decode_palette_block(good.data(), good.size(), 1).ok());
}

// Pixels row-major from the column-major runs, the header's move values,
// one picture for every slot naming it.
TEST(CostumeData, PicturesAsColourNumbers)
{
    costume_builder cb(true, false);
    // 2 wide, 3 high; columns 1 2 3 and 4 5 6.
    const std::size_t a = cb.add_image(2, 3, -4, 5, encode_columns({1, 2, 3, 4, 5, 6}, false), 7, -8);
    cb.layout_tables({{a, 0, a}, {}, {a}});
    const std::vector<std::uint8_t> block = cb.finish();
    const costume_data_result r = decode_costume_data(block.data(), block.size(), 0);
    ASSERT_TRUE(r.ok()) << r.error;
    const costume_data &c = r.value;
    EXPECT_EQ(c.mode, MODE_DOTT);
    EXPECT_EQ(c.offset_base, 8);
    ASSERT_EQ(c.pictures.size(), 1u);
    const costume_picture *p = c.image(0, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p, c.image(0, 2));
    EXPECT_EQ(p, c.image(2, 0));
    EXPECT_EQ(c.image(0, 1), nullptr);
    EXPECT_EQ(c.image(0, 3), nullptr);
    EXPECT_TRUE(p->valid);
    EXPECT_EQ(p->pixels, (std::vector<std::uint8_t>{1, 4, 2, 5, 3, 6}));
    EXPECT_EQ(p->x, -4);
    EXPECT_EQ(p->y, 5);
    EXPECT_EQ(p->move_x, 7);
    EXPECT_EQ(p->move_y, -8);

    const std::vector<std::uint8_t> not_cost = {'C', 'O', 'S', 'X', 0, 0, 0, 8};
    EXPECT_EQ(decode_costume_data(not_cost.data(), not_cost.size(), 0).error, "This is not a valid costume file");
}
