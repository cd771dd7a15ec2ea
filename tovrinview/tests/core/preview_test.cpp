// The preview pane's pure part: fitting a picture into the pane, scaling it
// down without keeping the full picture, the dump of the first bytes, a
// text's first lines and a sound's waveform peaks.
#include "Preview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct FitCase {
    std::int32_t width, height;
    tv::PreviewBox box;
    tv::PreviewBox expected;
};

TEST(PreviewFit, KeepsAspectAndNeverEnlargesPastFourTimes)
{
    const FitCase cases[] = {
        {4096, 4096, {400, 300}, {300, 300}}, // the height limits
        {4096, 1024, {400, 300}, {400, 100}}, // the width limits
        {256, 128, {1000, 1000}, {1000, 500}}, // enlarged under 4x
        {16, 8, {1000, 1000}, {64, 32}}, // enlarged 4x, no more
        {3, 1000, {100, 100}, {1, 100}}, // a thin picture keeps one pixel
        {640, 480, {640, 480}, {640, 480}}, // exactly fits
        {0, 10, {100, 100}, {0, 0}}, // an empty picture shows nothing
        {10, 10, {0, 100}, {0, 0}}, // as does an empty box
        {32768, 1, {800, 600}, {800, 1}},
    };
    for (const FitCase &c : cases) {
        const tv::PreviewBox got = tv::fitPreview(c.width, c.height, c.box);
        EXPECT_EQ(got.width, c.expected.width) << c.width << "x" << c.height;
        EXPECT_EQ(got.height, c.expected.height) << c.width << "x" << c.height;
    }
}

tv::DecodedImage picture(std::int32_t w, std::int32_t h, const std::function<std::uint32_t(int, int)> &pixel)
{
    tv::DecodedImage p{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t v = pixel(x, y);
            for (int c = 0; c < 4; ++c)
                p.pixels.push_back(std::uint8_t(v >> (8 * c)));
        }
    return p;
}

std::uint32_t at(const tv::DecodedImage &p, int x, int y)
{
    const std::size_t i = (std::size_t(y) * std::size_t(p.width) + std::size_t(x)) * 4;
    return std::uint32_t(p.pixels[i]) | std::uint32_t(p.pixels[i + 1]) << 8 | std::uint32_t(p.pixels[i + 2]) << 16 |
           std::uint32_t(p.pixels[i + 3]) << 24;
}

TEST(PreviewScale, ShrinkingAveragesEachArea)
{
    // Left half black, right half white; a checkerboard of single pixels
    // below: halved, the halves stay apart and the checkerboard turns grey.
    const auto source = picture(8, 8, [](int x, int y) -> std::uint32_t {
        if (y < 4)
            return x < 4 ? 0xFF000000u : 0xFFFFFFFFu;
        return (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u;
    });
    const tv::DecodedImage half = tv::scalePicture(source, {4, 4});
    ASSERT_EQ(half.width, 4);
    ASSERT_EQ(half.height, 4);
    ASSERT_EQ(half.pixels.size(), 4u * 4u * 4u);
    EXPECT_EQ(at(half, 0, 0), 0xFF000000u);
    EXPECT_EQ(at(half, 3, 1), 0xFFFFFFFFu);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(at(half, x, 3) & 0xFFFFFF, 0x808080u) << x;
}

TEST(PreviewScale, EnlargingRepeatsPixelsAndKeepsAlpha)
{
    const auto source = picture(2, 1, [](int x, int) { return x ? 0x80112233u : 0xFF445566u; });
    const tv::DecodedImage big = tv::scalePicture(source, {100, 100});
    ASSERT_EQ(big.width, 8);
    ASSERT_EQ(big.height, 4);
    EXPECT_EQ(at(big, 0, 0), 0xFF445566u);
    EXPECT_EQ(at(big, 3, 3), 0xFF445566u);
    EXPECT_EQ(at(big, 4, 0), 0x80112233u);
    EXPECT_EQ(at(big, 7, 3), 0x80112233u);
}

TEST(PreviewScale, RefusesPixelsShorterThanTheirSize)
{
    tv::DecodedImage broken{100, 100, Bytes(16)};
    EXPECT_EQ(tv::scalePicture(broken, {10, 10}).width, 0);
    EXPECT_TRUE(tv::scalePicture(broken, {10, 10}).pixels.empty());
}

TEST(PreviewDump, LinesOfSixteenBytesWithTheirText)
{
    Bytes bytes;
    for (int i = 0; i < 20; ++i)
        bytes.push_back(std::uint8_t(i == 0 ? 'L' : 0x3E + i));
    bytes[1] = 0x00, bytes[2] = 0xFF;
    EXPECT_EQ(tv::hexDump(bytes), "00000000  4C 00 FF 41 42 43 44 45  46 47 48 49 4A 4B 4C 4D  L..ABCDEFGHIJKLM\n"
                                  "00000010  4E 4F 50 51                                       NOPQ\n");
    EXPECT_EQ(tv::hexDump({}), "");
}

TEST(PreviewDump, StopsAtItsLimit)
{
    const Bytes bytes(2000, 'x');
    const std::string dump = tv::hexDump(bytes);
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 512 / 16);
    EXPECT_EQ(dump.substr(dump.rfind('\n', dump.size() - 2) + 1, 8), "000001F0");
    const std::string short17 = tv::hexDump(bytes, 17);
    EXPECT_EQ(std::count(short17.begin(), short17.end(), '\n'), 2);
}

TEST(PreviewText, FirstLinesOfAnyLineEnd)
{
    const std::string text = "one\r\ntwo\nthree\rfour";
    const Bytes bytes(text.begin(), text.end());
    EXPECT_EQ(tv::firstLines(bytes, 2), u"one\ntwo\n");
    EXPECT_EQ(tv::firstLines(bytes, 10), u"one\ntwo\nthree\nfour\n");
    EXPECT_EQ(tv::firstLines(Bytes{'a', 0x1B, 0x80}, 1), u"a\u241B\u20AC\n");
}

TEST(PreviewSound, PeaksOfEachStretch)
{
    const std::vector<float> samples{0.0f, 0.5f, -0.25f, 1.0f, -1.0f, 0.1f};
    const auto peaks = tv::waveformPeaks(samples, 3);
    ASSERT_EQ(peaks.size(), 3u);
    EXPECT_FLOAT_EQ(peaks[0].low, 0.0f);
    EXPECT_FLOAT_EQ(peaks[0].high, 0.5f);
    EXPECT_FLOAT_EQ(peaks[1].low, -0.25f);
    EXPECT_FLOAT_EQ(peaks[1].high, 1.0f);
    EXPECT_FLOAT_EQ(peaks[2].low, -1.0f);
    EXPECT_FLOAT_EQ(peaks[2].high, 0.1f);
    EXPECT_EQ(tv::waveformPeaks(samples, 100).size(), samples.size());
    EXPECT_TRUE(tv::waveformPeaks({}, 10).empty());
}

TEST(PreviewKind, FollowsTheDoubleClickAction)
{
    EXPECT_EQ(tv::previewKindOf("a\\b.tga"), tv::PreviewKind::Picture);
    EXPECT_EQ(tv::previewKindOf("A.BMP"), tv::PreviewKind::Picture);
    EXPECT_EQ(tv::previewKindOf("x.til"), tv::PreviewKind::Picture);
    EXPECT_EQ(tv::previewKindOf("x.laf"), tv::PreviewKind::Picture);
    EXPECT_EQ(tv::previewKindOf("x.tab"), tv::PreviewKind::Text);
    EXPECT_EQ(tv::previewKindOf("x.sur"), tv::PreviewKind::Text);
    EXPECT_EQ(tv::previewKindOf("readme.txt"), tv::PreviewKind::Text);
    EXPECT_EQ(tv::previewKindOf("x.aif"), tv::PreviewKind::Sound);
    EXPECT_EQ(tv::previewKindOf("x.lua"), tv::PreviewKind::Dump);
    EXPECT_EQ(tv::previewKindOf("x.txt.old"), tv::PreviewKind::Dump);
}

} // namespace
