// Damaged bitmaps: deterministic pseudo-random mutations of valid files. The
// decoder may refuse them, but only with FormatError, and whatever it returns
// must be a consistent picture. Most useful in a build with the address and
// undefined-behaviour sanitizers.
#include "BitmapDecoder.h"
#include "Errors.h"
#include "support/BmpBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

using namespace bmptest;

namespace {

std::vector<Bytes> seeds()
{
    Bmp rle4Delta = rle4();
    rle4Delta.data = {0, 2, 1, 1, 3, 0x12, 0, 5, 0x12, 0x31, 0x20, 0, 0, 0, 0, 1};
    return {
        build(indexed(12, 1, 2)),
        build(indexed(12, 8, 8)),
        build(indexed(40, 4, 8)),
        build(indexed(40, 8, 6)),
        build(direct(40, 16)),
        build(direct(40, 16, BI_BITFIELDS, k565)),
        build(direct(52, 16, BI_BITFIELDS, k555)),
        build(direct(56, 32, BI_BITFIELDS, kRGBA)),
        build(direct(40, 32, BI_ALPHABITFIELDS, kBGRA)),
        build(direct(124, 32, BI_BITFIELDS, kBGRA)),
        build(topDown(direct(40, 24))),
        build(rle8()),
        build(rle4()),
        build(rle4Delta),
    };
}

// Values that tend to sit on the edges of size and offset checks.
constexpr std::uint32_t kEdgeValues[] = {0,          1,          2,          3,          4,      12,
                                         40,         255,        0x7FFF,     0x8000,     0xFFFF, 0x10000,
                                         0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 32768,  32769};

void mutate(Bytes &f, std::mt19937 &rng)
{
    const auto pick = [&](std::size_t n) { return n == 0 ? 0 : std::size_t(rng() % n); };
    const int steps = 1 + int(rng() % 4);
    for (int s = 0; s < steps; ++s) {
        switch (rng() % 6) {
        case 0: // a random byte
            if (!f.empty())
                f[pick(f.size())] = std::uint8_t(rng());
            break;
        case 1: // a flipped bit
            if (!f.empty())
                f[pick(f.size())] ^= std::uint8_t(1u << (rng() % 8));
            break;
        case 2: { // an edge value in one of the header fields (which all start at even offsets)
            const std::size_t at = 2 * pick(std::min<std::size_t>(f.size(), 80) / 2);
            const std::uint32_t v = kEdgeValues[pick(std::size(kEdgeValues))];
            for (std::size_t i = 0; i < (rng() % 2 ? 2u : 4u) && at + i < f.size(); ++i)
                f[at + i] = std::uint8_t(v >> (8 * i));
            break;
        }
        case 3: // cut short
            f.resize(pick(f.size() + 1));
            break;
        case 4: // random bytes appended
            for (int n = int(rng() % 16); n > 0; --n)
                f.push_back(std::uint8_t(rng()));
            break;
        case 5: // a random byte in the pixel data, where runs and deltas live
            if (f.size() > 54)
                f[54 + pick(f.size() - 54)] = std::uint8_t(rng());
            break;
        }
    }
}

TEST(BitmapDecoderFuzz, MutatedFilesNeverCrash)
{
    const auto base = seeds();
    std::mt19937 rng(20240611u);
    int decoded = 0, refused = 0;
    for (int round = 0; round < 4000; ++round) {
        Bytes f = base[round % base.size()];
        mutate(f, rng);
        try {
            const tv::DecodedImage img = tv::decodeBmp(f);
            ASSERT_GE(img.width, 0) << "round " << round;
            ASSERT_GE(img.height, 0) << "round " << round;
            ASSERT_EQ(img.pixels.size(), std::size_t(img.width) * std::size_t(img.height) * 4) << "round " << round;
            ++decoded;
        } catch (const tv::FormatError &) {
            ++refused;
        }
    }
    // Both outcomes must occur, or the mutations test nothing.
    EXPECT_GT(decoded, 0);
    EXPECT_GT(refused, 0);
}

} // namespace
