#include "Errors.h"
#include "TgaDecoder.h"
#include "support/TgaBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

using namespace tgatest;

namespace {

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes repeat(const Bytes &b, std::size_t times)
{
    Bytes out;
    for (std::size_t i = 0; i < times; ++i)
        out.insert(out.end(), b.begin(), b.end());
    return out;
}

Tga tga(std::uint8_t type, std::uint16_t w, std::uint16_t h, std::uint8_t depth, Bytes data,
        std::uint8_t descriptor = 0)
{
    Tga t;
    t.type = type;
    t.width = w;
    t.height = h;
    t.depth = depth;
    t.descriptor = descriptor;
    t.data = std::move(data);
    return t;
}

// ---------------------------------------------------------------------------
// Accepted files, decoded to exact pixel bytes.

struct Case {
    std::string name;
    Bytes file;
    int width;
    int height;
    Bytes pixels;      // blue, green, red, fourth byte; top row first
    bool flips = false; // "Flipping image..." reported
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// Rows "A" and "B" of a 1-pixel-wide picture, stored in that order.
const Bytes kRowA = {1, 2, 3};
const Bytes kRowB = {4, 5, 6};
const Bytes kPixA = {1, 2, 3, 255};
const Bytes kPixB = {4, 5, 6, 255};

std::vector<Case> cases()
{
    std::vector<Case> c;
    c.push_back({"2 x 1 uncompressed 24-bit", build(tga(2, 2, 1, 24, {10, 20, 30, 40, 50, 60})), 2, 1,
                 {10, 20, 30, 255, 40, 50, 60, 255}});
    c.push_back({"uncompressed 32-bit keeps the stored alpha", build(tga(2, 2, 1, 32, {1, 2, 3, 0, 5, 6, 7, 128})), 2,
                 1, {1, 2, 3, 0, 5, 6, 7, 128}});
    c.push_back({"run packet 0x82 fills three pixels", build(tga(10, 3, 1, 24, {0x82, 1, 2, 3})), 3, 1,
                 repeat({1, 2, 3, 255}, 3)});
    c.push_back({"raw packet 0x01 fills two pixels", build(tga(10, 2, 1, 24, {0x01, 1, 2, 3, 4, 5, 6})), 2, 1,
                 {1, 2, 3, 255, 4, 5, 6, 255}});
    c.push_back({"run-length 32-bit keeps the stored alpha", build(tga(10, 3, 1, 32, {0x81, 1, 2, 3, 77, 0x00, 5, 6, 7, 0})),
                 3, 1, {1, 2, 3, 77, 1, 2, 3, 77, 5, 6, 7, 0}});
    c.push_back({"a run packet may cross a row end", build(tga(10, 2, 2, 24, {0x82, 9, 8, 7, 0x00, 1, 2, 3})), 2, 2,
                 concat({repeat({9, 8, 7, 255}, 3), {1, 2, 3, 255}})});
    c.push_back({"packets of 128 pixels", build(tga(10, 256, 1, 24, {0xFF, 1, 1, 1, 0x7F, 2, 2, 2})), 0, 0, {}});
    {
        Bytes raw;
        for (int i = 0; i < 128; ++i)
            raw.insert(raw.end(), {2, 2, 2});
        Case &last = c.back();
        last.file = build(tga(10, 256, 1, 24, concat({{0xFF, 1, 1, 1, 0x7F}, raw})));
        last.width = 256;
        last.height = 1;
        last.pixels = concat({repeat({1, 1, 1, 255}, 128), repeat({2, 2, 2, 255}, 128)});
    }
    for (std::uint8_t d : {0x08, 0x28, 0x0F})
        c.push_back({"descriptor " + std::to_string(d) + " reverses the rows",
                     build(tga(2, 1, 2, 24, concat({kRowA, kRowB}), d)), 1, 2, concat({kPixB, kPixA}), true});
    for (std::uint8_t d : {0x00, 0x20, 0x07, 0xF7})
        c.push_back({"descriptor " + std::to_string(d) + " keeps the first stored row on top",
                     build(tga(2, 1, 2, 24, concat({kRowA, kRowB}), d)), 1, 2, concat({kPixA, kPixB})});
    c.push_back({"run-length rows reversed, odd row count",
                 build(tga(10, 2, 3, 24, {0x81, 1, 1, 1, 0x81, 2, 2, 2, 0x81, 3, 3, 3}, 0x08)), 2, 3,
                 concat({repeat({3, 3, 3, 255}, 2), repeat({2, 2, 2, 255}, 2), repeat({1, 1, 1, 255}, 2)}), true});
    for (std::uint8_t type : {0, 1, 3, 9, 11, 32})
        c.push_back({"type " + std::to_string(type) + " gives a black picture",
                     build(tga(type, 2, 2, 8, {0x83, 1, 2, 3, 4, 5, 6})), 2, 2, Bytes(16, 0)});
    for (std::uint8_t depth : {0, 8, 15, 16, 33})
        c.push_back({"uncompressed at depth " + std::to_string(depth) + " gives a black picture",
                     build(tga(2, 2, 1, depth, {9, 9, 9, 9, 9, 9, 9, 9})), 2, 1, Bytes(8, 0)});
    c.push_back({"black pictures are reversed too", build(tga(1, 2, 2, 8, {}, 0x08)), 2, 2, Bytes(16, 0), true});
    {
        // The ID is not skipped: its bytes are the first pixel's.
        Tga t = tga(2, 1, 1, 24, {7, 8, 9, 1, 1, 1});
        t.idLength = 3;
        t.colourMapType = 1;
        c.push_back({"ID length not skipped", build(t), 1, 1, {7, 8, 9, 255}});
    }
    {
        const Bytes footer = concat({Bytes(8, 0), {'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I', 'O', 'N', '-', 'X', 'F', 'I',
                                                  'L', 'E', '.', 0}});
        c.push_back({"bytes after the picture are ignored", build(tga(2, 1, 1, 24, concat({kRowA, footer}))), 1, 1,
                     kPixA});
        c.push_back({"run-length data followed by a footer", build(tga(10, 1, 1, 32, concat({{0x00, 1, 2, 3, 4}, footer}))),
                     1, 1, {1, 2, 3, 4}});
    }
    c.push_back({"width 0 needs no data", build(tga(2, 0, 5, 24, {})), 0, 5, {}});
    c.push_back({"height 0 run-length needs no data", build(tga(10, 7, 0, 32, {})), 7, 0, {}});
    c.push_back({"largest side, black", build(tga(1, 32768, 1, 8, {})), 32768, 1, Bytes(32768 * 4, 0)});
    return c;
}

class DecodesTga : public ::testing::TestWithParam<Case> {};

TEST_P(DecodesTga, ExactPixels)
{
    const Case &c = GetParam();
    std::vector<std::string> progress;
    const tv::DecodedImage img = tv::decodeTga(c.file, [&](std::string_view t) { progress.emplace_back(t); });
    EXPECT_EQ(img.width, c.width);
    EXPECT_EQ(img.height, c.height);
    EXPECT_EQ(img.pixels, c.pixels);
    EXPECT_EQ(progress, c.flips ? std::vector<std::string>{"Flipping image..."} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Files, DecodesTga, ::testing::ValuesIn(cases()),
                         [](const auto &paramInfo) {
                             std::string n;
                             for (char ch : paramInfo.param.name)
                                 n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

// ---------------------------------------------------------------------------
// Damaged files: a clear reason, never a read past the data or a write past
// the picture.

struct Refusal {
    std::string name;
    Bytes file;
    std::string reason;
};

void PrintTo(const Refusal &r, std::ostream *os) { *os << r.name; }

std::vector<Refusal> refusals()
{
    std::vector<Refusal> r;
    r.push_back({"empty", {}, "holds 0 bytes, fewer than its 18-byte header"});
    Bytes header = build(tga(2, 1, 1, 24, {}));
    header.pop_back();
    r.push_back({"17 bytes", header, "holds 17 bytes"});
    r.push_back({"uncompressed 24-bit data ends early", build(tga(2, 2, 1, 24, {1, 2, 3, 4, 5})),
                 "ends after 1 of its 2 pixels"});
    r.push_back({"uncompressed 32-bit data ends early", build(tga(2, 2, 2, 32, Bytes(15, 1))),
                 "ends after 3 of its 4 pixels"});
    r.push_back({"no data at all", build(tga(2, 3, 3, 32, {})), "ends after 0 of its 9 pixels"});
    r.push_back({"run packet past the last pixel", build(tga(10, 2, 1, 24, {0x82, 1, 2, 3})),
                 "run packet of 3 pixels at pixel 0 reaches past the last of its 2 pixels"});
    r.push_back({"raw packet past the last pixel", build(tga(10, 2, 1, 24, {0x00, 1, 2, 3, 0x01, 1, 2, 3, 4, 5, 6})),
                 "raw packet of 2 pixels at pixel 1 reaches past"});
    r.push_back({"run-length data ends before a packet header", build(tga(10, 2, 1, 24, {0x80, 1, 2, 3})),
                 "ends after 1 of its 2 pixels"});
    r.push_back({"run-length data ends inside a run value", build(tga(10, 1, 2, 32, {0x80, 1, 2, 3, 4, 0x80, 1, 2, 3})),
                 "ends after 1 of its 2 pixels"});
    r.push_back({"run-length data ends inside a raw packet", build(tga(10, 3, 1, 24, {0x02, 1, 2, 3, 4, 5, 6, 7, 8})),
                 "ends after 2 of its 3 pixels"});
    for (std::uint8_t depth : {0, 8, 15, 16, 31})
        r.push_back({"run-length at depth " + std::to_string(depth), build(tga(10, 1, 1, depth, Bytes(64, 0x80))),
                     "run-length data at " + std::to_string(depth) + " bits per pixel cannot be decoded"});
    r.push_back({"65535 x 65535", build(tga(1, 65535, 65535, 8, {})), "65535 x 65535 pixels is larger than"});
    r.push_back({"side one past the limit", build(tga(2, 32769, 1, 32, Bytes(32769 * 4, 0))),
                 "32769 x 1 pixels is larger"});
    r.push_back({"over the pixel-byte limit", build(tga(3, 8193, 8193, 8, {})), "8193 x 8193 pixels is larger"});
    // Huge pictures with a few bytes of data are refused before the picture is made.
    r.push_back({"huge run-length picture, tiny data", build(tga(10, 32768, 2048, 32, {0xFF, 1, 2, 3, 4})),
                 "ends after 0 of its 67108864 pixels"});
    r.push_back({"huge uncompressed picture, tiny data", build(tga(2, 32768, 2048, 24, Bytes(30, 0))),
                 "ends after 10 of its 67108864 pixels"});
    return r;
}

class RefusesTga : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusesTga, WithAReason)
{
    const Refusal &r = GetParam();
    try {
        const tv::DecodedImage img = tv::decodeTga(r.file);
        FAIL() << "decoded as " << img.width << " x " << img.height;
    } catch (const tv::FormatError &e) {
        const std::string what = e.what();
        EXPECT_EQ(what.rfind("Not a valid TGA image: ", 0), 0u) << what;
        EXPECT_NE(what.find(r.reason), std::string::npos) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, RefusesTga, ::testing::ValuesIn(refusals()),
                         [](const auto &paramInfo) {
                             std::string n;
                             for (char ch : paramInfo.param.name)
                                 n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

// Every prefix of a good run-length file is refused, never read past.
TEST(RefusesTga, EveryTruncationOfARunLengthFile)
{
    const Bytes good = build(tga(10, 3, 2, 32, {0x81, 1, 2, 3, 4, 0x02, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                               0x80, 17, 18, 19, 20}));
    ASSERT_NO_THROW(tv::decodeTga(good));
    for (std::size_t len = 0; len < good.size(); ++len) {
        const Bytes cut(good.begin(), good.begin() + std::ptrdiff_t(len));
        EXPECT_THROW(tv::decodeTga(cut), tv::FormatError) << "length " << len;
    }
}

// The encoder of the fixtures and the decoder agree on a picture with runs,
// raw stretches and single pixels at both depths.
TEST(DecodesTga, RunLengthOfAMixedPicture)
{
    for (std::size_t p : {3u, 4u}) {
        const std::uint16_t w = 300, h = 7;
        Bytes stored, expected;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool flat = (x / 40 + y) % 2 == 0;
                const std::uint8_t v[4] = {std::uint8_t(flat ? y : x), std::uint8_t(flat ? 9 : x * 3),
                                           std::uint8_t(y * 11), std::uint8_t(flat ? 200 : x)};
                stored.insert(stored.end(), v, v + p);
                expected.insert(expected.end(), {v[0], v[1], v[2], p == 4 ? v[3] : std::uint8_t(255)});
            }
        const tv::DecodedImage img =
            tv::decodeTga(build(tga(10, w, h, std::uint8_t(p * 8), encodeRunLength(stored, p, w))));
        EXPECT_EQ(img.pixels, expected) << "depth " << p * 8;
    }
}

} // namespace
