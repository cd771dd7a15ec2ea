// The costume decoder's colour numbers: run lengths, pixel order and runs
// past a picture's end, on the pure value the browser and the export share.
#include "costume_builder.h"
#include "costume_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace costume_fixture;

namespace {

// One costume with a single picture in table 0, slot 0, decoded.
costume_data decode_single(bool colors32, std::uint16_t w, std::uint16_t h, const std::vector<std::uint8_t> &rle)
{
    costume_builder cb(false, colors32);
    const std::size_t img = cb.add_image(w, h, 0, 0, rle);
    cb.layout_tables({{img}});
    std::vector<std::uint8_t> bytes(5, 0xAA);   // a few leading bytes: the block is not at 0
    const std::vector<std::uint8_t> block = cb.finish();
    bytes.insert(bytes.end(), block.begin(), block.end());
    costume_data_result decoded = decode_costume_data(bytes.data(), bytes.size(), 5);
    EXPECT_TRUE(decoded.ok()) << decoded.error;
    return std::move(decoded.value);
}

// The picture's colour numbers column by column, as the runs paint them.
std::vector<int> columns_of(const costume_picture &p)
{
    std::vector<int> numbers;
    for (int x = 0; x < p.width; ++x)
        for (int y = 0; y < p.height; ++y)
            numbers.push_back(p.pixels[std::size_t(y) * p.width + std::size_t(x)]);
    return numbers;
}

}   // namespace

TEST(CostumeDecode, RunsPaintTheirColourNumberAndLength)
{
    const struct {
        const char *name;
        bool colors32;
        int width, height;
        std::vector<std::uint8_t> rle;
        std::vector<int> pixels;   // column by column
    } cases[] = {
        {"16 colours, length in the code byte", false, 1, 5, {0x35}, {3, 3, 3, 3, 3}},
        {"16 colours, length in the second byte", false, 1, 20, {0x30, 0x14}, std::vector<int>(20, 3)},
        {"16 colours, second byte 0 paints nothing", false, 1, 2, {0x30, 0x00, 0x72}, {7, 7}},
        {"16 colours, colour 0 and colour 15 are painted", false, 1, 3, {0x02, 0xF1}, {0, 0, 15}},
        {"32 colours, length in the code byte", true, 1, 3, {0x1B}, {3, 3, 3}},
        {"32 colours, colour 31 with the second byte", true, 1, 4, {0xF8, 0x04}, {31, 31, 31, 31}},
        {"32 colours, colour 0", true, 1, 3, {0x01, 0x0A}, {0, 1, 1}},
        {"16 colours, a run of 255", false, 1, 255, {0x90, 0xFF}, std::vector<int>(255, 9)},
        {"columns top to bottom, then left to right",
         false,
         2,
         3,
         {0x11, 0x21, 0x31, 0x41, 0x51, 0x61},
         {1, 2, 3, 4, 5, 6}},
        {"one run of 6 fills both columns", false, 2, 3, {0x56}, {5, 5, 5, 5, 5, 5}},
        {"a run of 8 loses its last 2 pixels", false, 2, 3, {0x58}, {5, 5, 5, 5, 5, 5}},
        {"an overlong last run does not wrap round", false, 2, 3, {0x21, 0x5F}, {2, 5, 5, 5, 5, 5}},
        {"a run starting mid-column", false, 2, 3, {0x12, 0x34}, {1, 1, 3, 3, 3, 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const costume_data costume = decode_single(c.colors32, std::uint16_t(c.width), std::uint16_t(c.height), c.rle);
        EXPECT_EQ(costume.color_count, c.colors32 ? 32 : 16);
        const costume_picture *picture = costume.image(0, 0);
        ASSERT_NE(picture, nullptr);
        ASSERT_TRUE(picture->valid);
        ASSERT_EQ(picture->pixels.size(), std::size_t(c.width) * std::size_t(c.height));
        EXPECT_EQ(columns_of(*picture), c.pixels);
    }
}

TEST(CostumeDecode, DecodingStopsAtTheLastPixelSoFollowingBytesAreNotCodes)
{
    // Two pictures whose data lie back to back: the first one's overlong run
    // must not eat the second one's header.
    costume_builder cb(false, false);
    const std::size_t first = cb.add_image(1, 2, 0, 0, {0x1F});
    const std::size_t second = cb.add_image(1, 1, 3, 4, {0x71});
    cb.layout_tables({{first, second}});
    const std::vector<std::uint8_t> block = cb.finish();
    const costume_data_result decoded = decode_costume_data(block.data(), block.size(), 0);
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    const costume_picture *picture = decoded.value.image(0, 1);
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(picture->valid);
    EXPECT_EQ(picture->x, 3);
    EXPECT_EQ(picture->y, 4);
    EXPECT_EQ(picture->pixels, std::vector<std::uint8_t>{7});
}
