#include "BMPTools.h"
#include "Errors.h"

#include <gtest/gtest.h>

#include <ostream>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::uint32_t le32(const tv::BmpStream &s, std::size_t at)
{
    return std::uint32_t(s.at(at)) | std::uint32_t(s.at(at + 1)) << 8 | std::uint32_t(s.at(at + 2)) << 16 |
           std::uint32_t(s.at(at + 3)) << 24;
}
std::uint16_t le16(const tv::BmpStream &s, std::size_t at) { return std::uint16_t(s.at(at) | s.at(at + 1) << 8); }

// Every pixel byte distinct, so a row out of place or out of order shows.
std::vector<std::uint8_t> numberedPixels(int width, int height)
{
    std::vector<std::uint8_t> px(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < px.size(); ++i)
        px[i] = std::uint8_t(i + 1);
    return px;
}

TEST(WriteBMP32, ThreeByTwoHeaderFieldByFieldAndRowsBottomUp)
{
    const auto px = numberedPixels(3, 2);
    tv::BmpStream s;
    tv::WriteBMP32ToStream(s, px, 3, 2);
    ASSERT_EQ(s.size(), 78u);
    EXPECT_EQ(s[0], 0x42);
    EXPECT_EQ(s[1], 0x4D);
    EXPECT_EQ(le32(s, 2), 78u); // file size
    EXPECT_EQ(le32(s, 6), 0u); // reserved
    EXPECT_EQ(le32(s, 10), 54u); // pixel data offset
    EXPECT_EQ(le32(s, 14), 40u); // information header size
    EXPECT_EQ(le32(s, 18), 3u); // width
    EXPECT_EQ(le32(s, 22), 2u); // height, positive: bottom-up
    EXPECT_EQ(le16(s, 26), 1u); // planes
    EXPECT_EQ(le16(s, 28), 32u); // bits per pixel
    EXPECT_EQ(le32(s, 30), 0u); // compression
    EXPECT_EQ(le32(s, 34), 0u); // pixel data size, left open
    EXPECT_EQ(le32(s, 38), 2880u);
    EXPECT_EQ(le32(s, 42), 2880u);
    EXPECT_EQ(le32(s, 46), 0u);
    EXPECT_EQ(le32(s, 50), 0u);
    // Array row 1 (bytes 12..23) first, then row 0 (bytes 0..11).
    EXPECT_EQ(std::vector<std::uint8_t>(s.begin() + 54, s.begin() + 66),
              std::vector<std::uint8_t>(px.begin() + 12, px.end()));
    EXPECT_EQ(std::vector<std::uint8_t>(s.begin() + 66, s.end()),
              std::vector<std::uint8_t>(px.begin(), px.begin() + 12));
}

struct SizeCase {
    std::int32_t width;
    std::int32_t height;
};

void PrintTo(const SizeCase &c, std::ostream *os) { *os << c.width << "x" << c.height; }

class WriteBMP32Sizes : public ::testing::TestWithParam<SizeCase> {};

// Rows of exactly width * 4 bytes, no filler, last array row first.
TEST_P(WriteBMP32Sizes, RowsAreUnpaddedAndReversed)
{
    const auto [w, h] = GetParam();
    const auto px = numberedPixels(w, h);
    tv::BmpStream s;
    tv::WriteBMP32ToStream(s, px, w, h);
    const std::size_t row = std::size_t(w) * 4;
    ASSERT_EQ(s.size(), 54 + row * h);
    EXPECT_EQ(le32(s, 2), s.size());
    EXPECT_EQ(le32(s, 18), std::uint32_t(w));
    EXPECT_EQ(le32(s, 22), std::uint32_t(h));
    for (int y = 0; y < h; ++y) {
        const auto out = s.begin() + 54 + std::ptrdiff_t(row) * (h - 1 - y);
        EXPECT_TRUE(std::equal(out, out + std::ptrdiff_t(row), px.begin() + std::ptrdiff_t(row) * y)) << "row " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, WriteBMP32Sizes,
                         ::testing::Values(SizeCase{5, 3}, SizeCase{1, 1}, SizeCase{5, 0}, SizeCase{0, 4},
                                           SizeCase{0, 0}, SizeCase{7, 1}));

TEST(WriteBMP32, HeightZeroGivesTheHeaderAlone)
{
    tv::BmpStream s;
    tv::WriteBMP32ToStream(s, {}, 320, 0);
    EXPECT_EQ(s.size(), 54u);
    EXPECT_EQ(le32(s, 2), 54u);
}

TEST(WriteBMP32, ExtraPixelBytesAreIgnored)
{
    auto px = numberedPixels(2, 2);
    px.push_back(0xEE);
    tv::BmpStream s;
    tv::WriteBMP32ToStream(s, px, 2, 2);
    EXPECT_EQ(s.size(), 54u + 16u);
}

struct BadCase {
    const char *what;
    std::size_t pixelBytes;
    std::int32_t width;
    std::int32_t height;
};

void PrintTo(const BadCase &c, std::ostream *os) { *os << c.what; }

class WriteBMP32Refuses : public ::testing::TestWithParam<BadCase> {};

// Nothing is written and nothing is read past the array.
TEST_P(WriteBMP32Refuses, ThrowsAndLeavesTheStreamEmpty)
{
    const BadCase &c = GetParam();
    std::vector<std::uint8_t> px(c.pixelBytes, 0xAB);
    tv::BmpStream s;
    EXPECT_THROW(tv::WriteBMP32ToStream(s, px, c.width, c.height), tv::FormatError) << c.what;
    EXPECT_TRUE(s.empty()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Inputs, WriteBMP32Refuses,
                         ::testing::Values(BadCase{"one byte short", 3 * 2 * 4 - 1, 3, 2},
                                           BadCase{"empty array", 0, 1, 1}, BadCase{"one row only", 12, 3, 2},
                                           // 65536 * 65536 * 4 overflows 32 bits; the file size field cannot hold it.
                                           BadCase{"over 4 GB", 16, 65536, 65536},
                                           // Products beyond any size_t the caller could pass.
                                           BadCase{"largest width and height", 16, INT32_MAX, INT32_MAX},
                                           BadCase{"negative width", 64, -1, 2}, BadCase{"negative height", 64, 2, -1},
                                           BadCase{"negative width, height 0", 64, -4, 0},
                                           BadCase{"INT32_MIN", 64, INT32_MIN, 1}));

struct NameCase {
    std::string entry;
    std::string bmpName;
    std::string saveName;
};

void PrintTo(const NameCase &c, std::ostream *os) { *os << ::testing::PrintToString(c.entry.substr(0, 40)); }

class NameRules : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameRules, SuggestedBmpAndSaveNames)
{
    const NameCase &c = GetParam();
    EXPECT_EQ(tv::suggestedBmpName(c.entry), c.bmpName);
    EXPECT_EQ(tv::proposedSaveName(c.entry), c.saveName);
}

const std::string kLongDir(290, 'd');

INSTANTIATE_TEST_SUITE_P(
    Names, NameRules,
    ::testing::Values(NameCase{"textures\\sky.til", "sky.bmp", "sky.til"}, NameCase{"a.b.tga", "a.bmp", "a.b.tga"},
                      NameCase{"readme", ".bmp", "readme"}, NameCase{"data\\x.tab", "x.bmp", "x.tab"},
                      NameCase{"x.tab", "x.bmp", "x.tab"},
                      // A full stop in a directory does not count.
                      NameCase{"v1.0\\logo", ".bmp", "logo"}, NameCase{"a\\b\\c.d.e", "c.bmp", "c.d.e"},
                      NameCase{".hidden", ".bmp", ".hidden"}, NameCase{"dir\\", ".bmp", ""},
                      // No file name can hold a "/": it separates too.
                      NameCase{"a/b.bmp", "b.bmp", "b.bmp"}, NameCase{"a\\b/c.x", "c.bmp", "c.x"},
                      NameCase{"\xC9t\xE9\\\xC0la.bmp", "\xC0la.bmp", "\xC0la.bmp"},
                      NameCase{kLongDir + "\\pic.til", "pic.bmp", "pic.til"},
                      NameCase{std::string(300, 'n') + ".til", std::string(300, 'n') + ".bmp",
                               std::string(300, 'n') + ".til"}));

} // namespace
