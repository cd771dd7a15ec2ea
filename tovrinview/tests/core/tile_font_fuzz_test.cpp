// Damaged tile screens and fonts: deterministic pseudo-random changes to the
// fields the decoders read. They may refuse the bytes, but only with
// FormatError, and whatever they return must be a consistent picture. Most
// useful in a build with the address and undefined-behaviour sanitizers.
#include "Errors.h"
#include "FontDecoder.h"
#include "TileDecoder.h"
#include "support/LafBuilder.h"
#include "support/TileBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Values that tend to sit on the edges of size, count and offset checks.
constexpr std::uint32_t kEdgeValues[] = {0,      1,      2,          6,          7,          12,         13,
                                         16,     255,    256,        257,        4096,       65535,      65536,
                                         0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 2048};

void put32(Bytes &f, std::size_t at, std::uint32_t v)
{
    for (std::size_t i = 0; i < 4 && at + i < f.size(); ++i)
        f[at + i] = std::uint8_t(v >> (8 * i));
}

// Changes one to four things: an edge value in one of `fields`, a random
// byte, a cut, or bytes appended.
void mutate(Bytes &f, const std::vector<std::size_t> &fields, std::mt19937 &rng)
{
    const auto pick = [&](std::size_t n) { return n == 0 ? 0 : std::size_t(rng() % n); };
    for (int steps = 1 + int(rng() % 4); steps > 0; --steps) {
        switch (rng() % 5) {
        case 0:
        case 1:
            put32(f, fields[pick(fields.size())], kEdgeValues[pick(std::size(kEdgeValues))]);
            break;
        case 2:
            put32(f, fields[pick(fields.size())], std::uint32_t(rng()));
            break;
        case 3:
            f.erase(f.end() - std::ptrdiff_t(pick(f.size() / 8 + 2) % (f.size() + 1)), f.end());
            break;
        case 4:
            f.resize(f.size() + pick(4096), 0x5A);
            break;
        }
    }
}

template <class Decode>
void fuzz(const std::vector<Bytes> &seeds, const std::function<std::vector<std::size_t>(const Bytes &)> &fieldsOf,
          Decode decode, int rounds, unsigned seed)
{
    std::mt19937 rng(seed);
    int decoded = 0, refused = 0;
    for (int round = 0; round < rounds; ++round) {
        Bytes f = seeds[std::size_t(round) % seeds.size()];
        mutate(f, fieldsOf(f), rng);
        try {
            const tv::DecodedImage img = decode(f);
            ASSERT_GT(img.width, 0) << "round " << round;
            ASSERT_GT(img.height, 0) << "round " << round;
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

TEST(TileDecoderFuzz, DamagedScreensNeverCrash)
{
    std::vector<Bytes> seeds;
    for (int n : {1, 5, 7}) {
        tiletest::TileScreen s = tiletest::numberedTiles(n);
        s.directoryOffset = 20 + 8 * n;
        seeds.push_back(s.bytes());
    }
    // T, then N and the tile record heads as the unchanged layout has them.
    const auto fields = [](const Bytes &f) {
        std::vector<std::size_t> at = {4};
        if (f.size() >= 8) {
            const std::size_t t = std::size_t(f[4] | f[5] << 8 | f[6] << 16) & 0xFFFF;
            at.push_back(t + 16);
            for (std::size_t k = 0, rec = t + 128; k < 8 && rec < f.size(); ++k, rec += 8 + 256 * 256 * 4) {
                at.push_back(rec);
                at.push_back(rec + 4);
            }
        }
        return at;
    };
    fuzz(
        seeds, fields, [](const Bytes &f) { return tv::AssembleTiles(f); }, 600, 1107u);
}

TEST(FontDecoderFuzz, DamagedFontsNeverCrash)
{
    std::vector<Bytes> seeds;
    seeds.push_back(laftest::demoFont().bytes());
    laftest::Font wide;
    wide.glyphs[15] = laftest::solidGlyph(20, 30, 9);
    wide.glyphs[255] = laftest::solidGlyph(12, 40, 200);
    seeds.push_back(wide.bytes());
    const auto fields = [](const Bytes &) {
        std::vector<std::size_t> at = {8, 12};
        for (std::size_t k : {0, 1, 15, 16, 17, 128, 254, 255})
            for (std::size_t field : {0, 8, 12})
                at.push_back(laftest::Font::recordAt(k) + field);
        return at;
    };
    fuzz(
        seeds, fields, [](const Bytes &f) { return tv::decodeLafFont(f); }, 3000, 2207u);
}

} // namespace
