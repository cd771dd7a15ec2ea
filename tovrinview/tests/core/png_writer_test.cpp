/*
 * Encodes small generated pictures into a byte vector, saves them to a temporary folder and has
 * Pillow decode them, so that an independent reader judges the encoder. A second table pairs sizes
 * with buffers that cannot make a picture, and expects an exception.
 */
#include "PngWriter.h"

#include "BundleBuilder.h"
#include "Errors.h"
#include "Pillow.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

std::vector<std::uint8_t> pixels(int w, int h, const std::function<std::uint8_t(int)> &alpha)
{
    std::vector<std::uint8_t> p;
    // The narrowing casts wrap, so 17 * 39 = 663 is stored as 151. Bytes go in as blue, green,
    // red, alpha, which is why the comparison runs through bgraToRgba.
    for (int i = 0; i < w * h; ++i)
        p.insert(p.end(), {std::uint8_t(3 * i), std::uint8_t(255 - 5 * i), std::uint8_t(17 * i), alpha(i)});
    return p;
}

} // namespace

// Every file is read back by Pillow and must give the pixels we wrote.
TEST(WritePNGToStream, PillowReadsThePixelsBack)
{
    struct Case {
        const char *what;
        int w, h;
        std::function<std::uint8_t(int)> alpha;
        const char *mode; // what the file declares
    };
    const Case cases[] = {
        {"opaque: RGB", 5, 3, [](int) { return std::uint8_t(255); }, "RGB"},
        {"one pixel", 1, 1, [](int) { return std::uint8_t(255); }, "RGB"},
        {"a single row", 40, 1, [](int) { return std::uint8_t(255); }, "RGB"},
        {"varied alpha: RGBA", 4, 4, [](int i) { return std::uint8_t(i * 16); }, "RGBA"},
        {"one pixel not opaque", 3, 2, [](int i) { return std::uint8_t(i == 5 ? 254 : 255); }, "RGBA"},
        {"all transparent", 2, 2, [](int) { return std::uint8_t(0); }, "RGBA"},
    };
    tvtest::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto px = pixels(c.w, c.h, c.alpha);
        std::vector<std::uint8_t> png;
        tv::WritePNGToStream(png, px, c.w, c.h);
        const std::string path = dir.write("p.png", png);
        const tvtest::PillowPicture got = tvtest::readWithPillow(path);
        // Stops here on failure, as the fields below mean nothing without a decoded picture.
        ASSERT_TRUE(got.ok) << got.error;
        EXPECT_EQ(got.format, "PNG");
        EXPECT_EQ(got.mode, c.mode);
        EXPECT_EQ(got.width, c.w);
        EXPECT_EQ(got.height, c.h);
        EXPECT_EQ(got.rgba, tvtest::bgraToRgba(px));
    }
}

TEST(WritePNGToStream, RefusesWhatNoPngCanHold)
{
    struct Case {
        const char *what;
        std::int32_t w, h;
        std::size_t bytes;
    };
    // In 32 bits 0x7FFFFFFF squared times 4 wraps to 4, which a 16-byte buffer would satisfy.
    const Case cases[] = {
        {"no width", 0, 4, 0},
        {"no height", 4, 0, 0},
        {"negative", -1, 4, 16},
        {"pixel array too short", 3, 3, 3 * 3 * 4 - 1},
        {"byte count overflows", 0x7FFFFFFF, 0x7FFFFFFF, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> px(c.bytes, 255);
        // Starts with content, so that clearing or a partly written header would show.
        std::vector<std::uint8_t> stream{1, 2, 3};
        EXPECT_THROW(tv::WritePNGToStream(stream, px, c.w, c.h), tv::FormatError);
        EXPECT_EQ(stream, (std::vector<std::uint8_t>{1, 2, 3}));
    }
}
