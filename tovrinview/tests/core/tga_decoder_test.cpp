#include "BMPTools.h"
#include "Errors.h"
#include "PictureEntry.h"
#include "TgaDecoder.h"
#include "support/TgaBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Stored top row first unless a test says otherwise.
Tga tga(std::uint8_t type, std::uint16_t w, std::uint16_t h, std::uint8_t depth, Bytes data,
        std::uint8_t descriptor = 0x20)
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

// A colour-mapped picture: `entries` (bits each) from index `first`, then
// the pixels.
Tga mapped(std::uint8_t type, std::uint16_t w, std::uint16_t h, std::uint16_t first, std::uint8_t bits,
           const Bytes &entries, const Bytes &pixels, std::uint8_t depth = 8)
{
    const std::size_t p = (bits + 7u) / 8u;
    Tga t = tga(type, w, h, depth, concat({entries, pixels}));
    t.colourMapType = 1;
    t.mapFirst = first;
    t.mapLength = std::uint16_t(entries.size() / p);
    t.mapEntryBits = bits;
    return t;
}

// ---------------------------------------------------------------------------
// Accepted files, decoded to exact pixel bytes.

struct Case {
    std::string name;
    Bytes file;
    int width;
    int height;
    Bytes pixels; // blue, green, red, fourth byte; top row first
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
    c.push_back({"2 x 1 uncompressed 24-bit",
                 build(tga(2, 2, 1, 24, {10, 20, 30, 40, 50, 60})),
                 2,
                 1,
                 {10, 20, 30, 255, 40, 50, 60, 255}});
    c.push_back({"uncompressed 32-bit keeps the stored alpha",
                 build(tga(2, 2, 1, 32, {1, 2, 3, 0, 5, 6, 7, 128})),
                 2,
                 1,
                 {1, 2, 3, 0, 5, 6, 7, 128}});
    c.push_back({"run packet 0x82 fills three pixels", build(tga(10, 3, 1, 24, {0x82, 1, 2, 3})), 3, 1,
                 repeat({1, 2, 3, 255}, 3)});
    c.push_back({"raw packet 0x01 fills two pixels",
                 build(tga(10, 2, 1, 24, {0x01, 1, 2, 3, 4, 5, 6})),
                 2,
                 1,
                 {1, 2, 3, 255, 4, 5, 6, 255}});
    c.push_back({"run-length 32-bit keeps the stored alpha",
                 build(tga(10, 3, 1, 32, {0x81, 1, 2, 3, 77, 0x00, 5, 6, 7, 0})),
                 3,
                 1,
                 {1, 2, 3, 77, 1, 2, 3, 77, 5, 6, 7, 0}});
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

    // Origin: bit 0x20 top row first, bit 0x10 right to left; the attribute
    // bits (0x0F) and the interleave bits (0xC0) change nothing.
    for (std::uint8_t d : {0x00, 0x08, 0x0F, 0xC0})
        c.push_back({"descriptor " + std::to_string(d) + " stores the bottom row first",
                     build(tga(2, 1, 2, 24, concat({kRowA, kRowB}), d)), 1, 2, concat({kPixB, kPixA}), true});
    for (std::uint8_t d : {0x20, 0x28, 0x2F, 0xE0})
        c.push_back({"descriptor " + std::to_string(d) + " stores the top row first",
                     build(tga(2, 1, 2, 24, concat({kRowA, kRowB}), d)), 1, 2, concat({kPixA, kPixB})});
    c.push_back({"descriptor 0x30 stores rows right to left",
                 build(tga(2, 2, 2, 24, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}, 0x30)),
                 2,
                 2,
                 {2, 2, 2, 255, 1, 1, 1, 255, 4, 4, 4, 255, 3, 3, 3, 255},
                 true});
    c.push_back({"descriptor 0x10 stores the bottom right pixel first",
                 build(tga(2, 3, 2, 24, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6}, 0x10)),
                 3,
                 2,
                 {6, 6, 6, 255, 5, 5, 5, 255, 4, 4, 4, 255, 3, 3, 3, 255, 2, 2, 2, 255, 1, 1, 1, 255},
                 true});
    c.push_back({"run-length rows bottom first, odd row count",
                 build(tga(10, 2, 3, 24, {0x81, 1, 1, 1, 0x81, 2, 2, 2, 0x81, 3, 3, 3}, 0x08)), 2, 3,
                 concat({repeat({3, 3, 3, 255}, 2), repeat({2, 2, 2, 255}, 2), repeat({1, 1, 1, 255}, 2)}), true});

    // 15 and 16 bits: five bits a channel (red at the top), scaled so that 31
    // is 255; the attribute bit is no alpha.
    for (std::uint8_t depth : {15, 16})
        for (std::uint8_t type : {2, 10}) {
            // 0x7C00 red, 0x83E0 green with the attribute bit, 0x001F blue, 0x8421 a dark grey.
            const Bytes stored = {0x00, 0x7C, 0xE0, 0x83, 0x1F, 0x00, 0x21, 0x84};
            c.push_back({"type " + std::to_string(type) + " at " + std::to_string(depth) + " bits",
                         build(tga(type, 4, 1, depth, type == 2 ? stored : concat({{0x03}, stored}))),
                         4,
                         1,
                         {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 8, 8, 8, 255}});
        }
    c.push_back(
        {"16-bit run packet", build(tga(10, 3, 1, 16, {0x82, 0x10, 0x42})), 3, 1, repeat({131, 131, 131, 255}, 3)});

    // Grey: the value in blue, green and red; at 16 bits the attribute byte
    // that follows is not used.
    c.push_back({"grey 8-bit",
                 build(tga(3, 3, 1, 8, {0, 128, 255})),
                 3,
                 1,
                 {0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255}});
    c.push_back({"grey 16-bit", build(tga(3, 2, 1, 16, {7, 0, 200, 99})), 2, 1, {7, 7, 7, 255, 200, 200, 200, 255}});
    c.push_back({"grey run-length", build(tga(11, 4, 1, 8, {0x82, 9, 0x00, 250})), 4, 1,
                 concat({repeat({9, 9, 9, 255}, 3), {250, 250, 250, 255}})});
    c.push_back({"grey 16-bit run-length",
                 build(tga(11, 3, 1, 16, {0x81, 40, 1, 0x00, 41, 2})),
                 3,
                 1,
                 {40, 40, 40, 255, 40, 40, 40, 255, 41, 41, 41, 255}});

    // Colour maps: entries from the first-entry index on; an index outside
    // the map is black, its fourth byte as a stored entry of zeros gives.
    c.push_back({"24-bit map from index 5",
                 build(mapped(1, 4, 1, 5, 24, {1, 2, 3, 4, 5, 6}, {5, 6, 6, 4})),
                 4,
                 1,
                 {1, 2, 3, 255, 4, 5, 6, 255, 4, 5, 6, 255, 0, 0, 0, 255}});
    c.push_back({"32-bit map keeps the entry's alpha",
                 build(mapped(1, 3, 1, 1, 32, {1, 2, 3, 4, 5, 6, 7, 8}, {2, 1, 0})),
                 3,
                 1,
                 {5, 6, 7, 8, 1, 2, 3, 4, 0, 0, 0, 0}});
    c.push_back({"16-bit map",
                 build(mapped(1, 2, 1, 200, 16, {0x00, 0xFC, 0x1F, 0x00}, {201, 200})),
                 2,
                 1,
                 {255, 0, 0, 255, 0, 0, 255, 255}});
    c.push_back({"15-bit map", build(mapped(1, 1, 1, 3, 15, {0xE0, 0x03}, {3})), 1, 1, {0, 255, 0, 255}});
    c.push_back({"16-bit indices",
                 build(mapped(1, 3, 1, 300, 24, {1, 1, 1, 2, 2, 2}, {0x2D, 0x01, 0x2C, 0x01, 0x2C, 0x00}, 16)),
                 3,
                 1,
                 {2, 2, 2, 255, 1, 1, 1, 255, 0, 0, 0, 255}});
    c.push_back({"run-length mapped", build(mapped(9, 4, 2, 1, 24, {10, 11, 12, 20, 21, 22}, {0x83, 1, 0x83, 2}, 8)), 4,
                 2, concat({repeat({10, 11, 12, 255}, 4), repeat({20, 21, 22, 255}, 4)})});
    {
        Tga t = mapped(1, 1, 2, 0, 24, {1, 1, 1, 2, 2, 2}, {0, 1});
        t.descriptor = 0x00;
        c.push_back({"mapped, bottom row first", build(t), 1, 2, {2, 2, 2, 255, 1, 1, 1, 255}, true});
    }

    // What comes between the header and the pixels is skipped.
    {
        Tga t = tga(2, 1, 1, 24, {7, 8, 9, 1, 1, 1});
        t.idLength = 3;
        c.push_back({"the image ID is skipped", build(t), 1, 1, {1, 1, 1, 255}});
    }
    {
        // A true-colour picture may carry a colour map (of any entry size) it does not use.
        Tga t = mapped(2, 1, 1, 0, 24, {9, 9, 9, 8, 8, 8}, {1, 2, 3}, 24);
        t.idLength = 1;
        t.data.insert(t.data.begin(), 0x41);
        c.push_back({"an ID and an unused colour map are skipped", build(t), 1, 1, {1, 2, 3, 255}});
        Tga odd = mapped(3, 1, 1, 0, 12, {9, 9, 9, 9}, {77}, 8);
        c.push_back({"an unused map of 12-bit entries is skipped", build(odd), 1, 1, {77, 77, 77, 255}});
    }

    // Type 0 (no image data) and types outside the format: a black picture
    // of the declared size, whatever follows the header.
    for (std::uint8_t type : {0, 4, 8, 12, 32, 33, 129})
        c.push_back({"type " + std::to_string(type) + " gives a black picture",
                     build(tga(type, 2, 2, 8, {0x83, 1, 2, 3, 4, 5, 6})), 2, 2, Bytes(16, 0)});
    {
        Tga t = tga(0, 2, 1, 0, {});
        t.idLength = 200; // nothing past the header is read
        t.colourMapType = 1;
        t.mapLength = 1000;
        t.mapEntryBits = 24;
        c.push_back({"type 0 reads nothing past the header", build(t), 2, 1, Bytes(8, 0)});
    }
    for (std::uint8_t depth : {0, 8, 17, 33})
        c.push_back({"uncompressed true-colour at depth " + std::to_string(depth) + " gives a black picture",
                     build(tga(2, 2, 1, depth, {9, 9, 9, 9, 9, 9, 9, 9})), 2, 1, Bytes(8, 0)});
    c.push_back({"grey at 24 bits gives a black picture", build(tga(3, 1, 1, 24, {9, 9, 9})), 1, 1, Bytes(4, 0)});
    c.push_back({"black pictures report the flip too", build(tga(0, 2, 2, 8, {}, 0x08)), 2, 2, Bytes(16, 0), true});
    {
        const Bytes footer = concat(
            {Bytes(8, 0), {'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I', 'O', 'N', '-', 'X', 'F', 'I', 'L', 'E', '.', 0}});
        c.push_back(
            {"bytes after the picture are ignored", build(tga(2, 1, 1, 24, concat({kRowA, footer}))), 1, 1, kPixA});
        c.push_back({"run-length data followed by a footer",
                     build(tga(10, 1, 1, 32, concat({{0x00, 1, 2, 3, 4}, footer}))),
                     1,
                     1,
                     {1, 2, 3, 4}});
    }
    c.push_back({"width 0 needs no data", build(tga(2, 0, 5, 24, {})), 0, 5, {}});
    c.push_back({"height 0 run-length needs no data", build(tga(10, 7, 0, 32, {})), 7, 0, {}});
    c.push_back({"largest side, black", build(tga(0, 32768, 1, 8, {})), 32768, 1, Bytes(32768 * 4, 0)});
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

// Decoded straight into a BMP file's rows, every picture makes the file the
// BMP writer makes of its pixels, with the same texts.
TEST_P(DecodesTga, AsTheBmpFileOfItsPixels)
{
    const Case &c = GetParam();
    std::vector<std::string> progress;
    const tv::BmpPicture bmp = tv::decodeTgaToBmp(c.file, [&](std::string_view t) { progress.emplace_back(t); });
    tv::BmpStream expected;
    tv::WriteBMP32ToStream(expected, c.pixels, c.width, c.height);
    EXPECT_EQ(bmp.width, c.width);
    EXPECT_EQ(bmp.height, c.height);
    EXPECT_EQ(bmp.file, expected);
    EXPECT_EQ(progress, c.flips ? std::vector<std::string>{"Flipping image..."} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Files, DecodesTga, ::testing::ValuesIn(cases()), [](const auto &paramInfo) {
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
    r.push_back(
        {"uncompressed 32-bit data ends early", build(tga(2, 2, 2, 32, Bytes(15, 1))), "ends after 3 of its 4 pixels"});
    r.push_back(
        {"uncompressed 16-bit data ends early", build(tga(2, 2, 1, 16, {1, 2, 3})), "ends after 1 of its 2 pixels"});
    r.push_back(
        {"mapped data ends early", build(mapped(1, 3, 1, 0, 24, {1, 2, 3}, {0, 0})), "ends after 2 of its 3 pixels"});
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
    for (std::uint8_t depth : {0, 8, 31, 33})
        r.push_back({"true-colour run-length at depth " + std::to_string(depth),
                     build(tga(10, 1, 1, depth, Bytes(64, 0x80))),
                     "run-length data at " + std::to_string(depth) +
                         " bits per pixel cannot be decoded (only 15, 16, 24 and 32)"});
    for (std::uint8_t type : {9, 11})
        r.push_back({"type " + std::to_string(type) + " run-length at depth 24",
                     build(tga(type, 1, 1, 24, Bytes(64, 0x80))),
                     "run-length data at 24 bits per pixel cannot be decoded (only 8 and 16)"});

    // What lies between the header and the pixels must be there.
    {
        Tga t = tga(2, 1, 1, 24, {1, 2, 3});
        t.idLength = 4;
        r.push_back({"image ID past the end", build(t), "the file ends inside its 4-byte image ID"});
    }
    {
        Tga t = mapped(1, 1, 1, 0, 24, {1, 2, 3, 4}, {});
        t.mapLength = 2;
        r.push_back({"colour map past the end", build(t),
                     "the colour map of 2 entries (6 bytes) runs past the end of the file"});
        Tga unused = mapped(2, 1, 1, 0, 32, Bytes(300, 0), {}, 32);
        unused.mapLength = 100;
        r.push_back({"unused colour map past the end", build(unused), "the colour map of 100 entries (400 bytes)"});
    }
    {
        Tga t = tga(1, 1, 1, 8, {0});
        r.push_back({"colour-mapped without a colour map", build(t), "a colour-mapped picture without a colour map"});
        t.colourMapType = 2;
        r.push_back({"colour map type 2 is no colour map", build(t), "without a colour map"});
    }
    r.push_back({"colour map of 8-bit entries", build(mapped(1, 1, 1, 0, 8, {5}, {0})),
                 "colour map entries of 8 bits cannot be decoded (only 15, 16, 24 and 32)"});

    r.push_back({"65535 x 65535", build(tga(0, 65535, 65535, 8, {})), "65535 x 65535 pixels is larger than"});
    r.push_back(
        {"side one past the limit", build(tga(2, 32769, 1, 32, Bytes(32769 * 4, 0))), "32769 x 1 pixels is larger"});
    r.push_back({"over the pixel-byte limit", build(tga(3, 8193, 8193, 8, {})), "8193 x 8193 pixels is larger"});
    // Huge pictures with a few bytes of data are refused before the picture is made.
    r.push_back({"huge run-length picture, tiny data", build(tga(10, 32768, 2048, 32, {0xFF, 1, 2, 3, 4})),
                 "ends after 0 of its 67108864 pixels"});
    r.push_back({"huge uncompressed picture, tiny data", build(tga(2, 32768, 2048, 24, Bytes(30, 0))),
                 "ends after 10 of its 67108864 pixels"});
    r.push_back({"huge mapped picture, tiny data", build(mapped(9, 32768, 2048, 0, 24, {1, 2, 3}, {0xFF, 0})),
                 "ends after 0 of its 67108864 pixels"});
    return r;
}

class RefusesTga : public ::testing::TestWithParam<Refusal> {};

// What the whole-file decoder says of a refused file, which every other
// road must say too.
std::string reasonFromMemory(const Bytes &file)
{
    try {
        tv::decodeTga(file);
    } catch (const tv::FormatError &e) {
        return e.what();
    }
    return "decoded";
}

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

TEST_P(RefusesTga, AsABmpFileWithTheSameReason)
{
    const Refusal &r = GetParam();
    const std::string decoded = reasonFromMemory(r.file);
    try {
        const tv::BmpPicture bmp = tv::decodeTgaToBmp(r.file);
        FAIL() << "decoded as " << bmp.width << " x " << bmp.height;
    } catch (const tv::FormatError &e) {
        EXPECT_EQ(e.what(), decoded);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, RefusesTga, ::testing::ValuesIn(refusals()), [](const auto &paramInfo) {
    std::string n;
    for (char ch : paramInfo.param.name)
        n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return n;
});

// Every prefix of a good file is refused, never read past: one cut in
// run-length data, one in its image ID or colour map.
TEST(RefusesTga, EveryTruncationOfAGoodFile)
{
    Tga withMap = mapped(9, 3, 2, 7, 16, {0x00, 0x7C, 0x1F, 0x00}, {0x81, 7, 0x03, 8, 7, 7, 8});
    withMap.idLength = 2;
    withMap.data.insert(withMap.data.begin(), {'I', 'D'});
    for (const Bytes &good : {build(tga(10, 3, 2, 32, {0x81, 1,  2,  3,  4,  0x02, 5,    6,  7,  8,  9, 10,
                                                       11,   12, 13, 14, 15, 16,   0x80, 17, 18, 19, 20})),
                              build(withMap)}) {
        ASSERT_NO_THROW(tv::decodeTga(good));
        for (std::size_t len = 0; len < good.size(); ++len) {
            const Bytes cut(good.begin(), good.begin() + std::ptrdiff_t(len));
            EXPECT_THROW(tv::decodeTga(cut), tv::FormatError) << "length " << len;
        }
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

// Packets that run on from one row into the next, in every stored order,
// each pixel distinct: each lands where it belongs, in the picture and in
// the BMP file's rows (bottom row first).
TEST(DecodesTga, PacketsAcrossRowEndsInEveryOrder)
{
    const std::uint16_t w = 5, h = 4;
    auto storedPixel = [](std::size_t k) {
        return Bytes{std::uint8_t(k), std::uint8_t(k * 3), std::uint8_t(100 + k), std::uint8_t(200 - k)};
    };
    // Runs of 7 and 3 pixels cross rows; so does the raw packet of 8.
    Bytes stored, data;
    auto run = [&](std::size_t n) {
        const Bytes v = storedPixel(stored.size() / 4);
        for (std::size_t i = 0; i < n; ++i)
            stored.insert(stored.end(), v.begin(), v.end());
        data.push_back(std::uint8_t(0x80 | (n - 1)));
        data.insert(data.end(), v.begin(), v.end());
    };
    auto raw = [&](std::size_t n) {
        data.push_back(std::uint8_t(n - 1));
        for (std::size_t i = 0; i < n; ++i) {
            const Bytes v = storedPixel(stored.size() / 4);
            stored.insert(stored.end(), v.begin(), v.end());
            data.insert(data.end(), v.begin(), v.end());
        }
    };
    run(7);
    raw(8);
    run(3);
    raw(2);
    ASSERT_EQ(stored.size(), std::size_t(w) * h * 4);

    for (const std::uint8_t descriptor : {0x00, 0x10, 0x20, 0x30}) {
        const bool bottomFirst = (descriptor & 0x20) == 0, rightToLeft = (descriptor & 0x10) != 0;
        Bytes expected(stored.size());
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x) {
                const std::size_t sy = bottomFirst ? h - 1 - y : y, sx = rightToLeft ? w - 1 - x : x;
                std::copy_n(&stored[(sy * w + sx) * 4], 4, &expected[(y * w + x) * 4]);
            }
        for (const std::uint8_t type : {2, 10}) {
            const Bytes file = build(tga(type, w, h, 32, type == 2 ? stored : data, descriptor));
            EXPECT_EQ(tv::decodeTga(file).pixels, expected)
                << "type " << int(type) << " descriptor " << int(descriptor);
            tv::BmpStream bmp;
            tv::WriteBMP32ToStream(bmp, expected, w, h);
            EXPECT_EQ(tv::decodeTgaToBmp(file).file, bmp) << "type " << int(type) << " descriptor " << int(descriptor);
        }
    }
}

namespace {

// writeTgaAsBmp's pieces put together in a file of the size it returns;
// every byte must be given once.
Bytes writtenInBands(const Bytes &file)
{
    Bytes out, given;
    const std::size_t size =
        tv::writeTgaAsBmp(file, [&](std::uint64_t offset, const std::uint8_t *data, std::size_t n) {
            if (out.size() < offset + n) {
                out.resize(offset + n);
                given.resize(offset + n);
            }
            std::copy_n(data, n, out.begin() + std::ptrdiff_t(offset));
            for (std::size_t i = 0; i < n; ++i)
                ++given[offset + i];
        });
    EXPECT_EQ(out.size(), size);
    EXPECT_EQ(std::count(given.begin(), given.end(), std::uint8_t(1)), std::ptrdiff_t(given.size()));
    return out;
}

} // namespace

// A picture of several bands, the last one short, its packets running across
// row and band ends: written band by band it is byte for byte the BMP file
// made in memory, in every stored order, plain and run-length, at 24 and 32
// bits; so is a black picture and one of no pixels.
TEST(DecodesTga, WrittenInBandsAsTheBmpFileMadeInMemory)
{
    const std::uint16_t w = 300, h = 500;
    // Bands of 218 rows: two whole ones and one of 64.
    static_assert(std::size_t(w) * 4 * h > 2 * tv::kBmpBandBytes);
    for (const std::size_t p : {3u, 4u}) {
        Bytes stored, data;
        const auto pixel = [p](std::size_t a, std::size_t b) {
            const Bytes v{std::uint8_t(a), std::uint8_t(b >> 8), std::uint8_t(b), std::uint8_t(a * 7)};
            return Bytes(v.begin(), v.begin() + std::ptrdiff_t(p));
        };
        // Runs and raw stretches of many lengths, crossing row ends.
        for (std::size_t k = 0, packet = 0; k < std::size_t(w) * h; ++packet) {
            const std::size_t n =
                std::min<std::size_t>(packet % 3 == 0 ? 128 : 1 + packet * 37 % 128, std::size_t(w) * h - k);
            const bool run = packet % 2 == 0;
            data.push_back(std::uint8_t((run ? 0x80 : 0) | (n - 1)));
            if (run) {
                const Bytes v = pixel(packet, k);
                data.insert(data.end(), v.begin(), v.end());
                for (std::size_t i = 0; i < n; ++i)
                    stored.insert(stored.end(), v.begin(), v.end());
            } else {
                for (std::size_t i = 0; i < n; ++i) {
                    const Bytes v = pixel(k + i, k + i);
                    data.insert(data.end(), v.begin(), v.end());
                    stored.insert(stored.end(), v.begin(), v.end());
                }
            }
            k += n;
        }
        for (const std::uint8_t descriptor : {0x00, 0x10, 0x20, 0x30})
            for (const std::uint8_t type : {2, 10}) {
                const Bytes file = build(
                    tga(type, w, h, std::uint8_t(p * 8), type == 2 ? stored : data, descriptor | (p == 4 ? 8 : 0)));
                EXPECT_EQ(writtenInBands(file), tv::decodeTgaToBmp(file).file)
                    << "depth " << p * 8 << " type " << int(type) << " descriptor " << int(descriptor);
            }
    }
    for (const Bytes &file : {build(tga(0, w, h, 32, {})), build(tga(2, w, 0, 32, {})), build(tga(2, 0, h, 32, {}))})
        EXPECT_EQ(writtenInBands(file), tv::decodeTgaToBmp(file).file);
}

// A refused file is refused with decodeTga's reason.
TEST_P(RefusesTga, WrittenInBandsWithTheSameReason)
{
    const Refusal &r = GetParam();
    const std::string decoded = reasonFromMemory(r.file);
    try {
        tv::writeTgaAsBmp(r.file, [](std::uint64_t, const std::uint8_t *, std::size_t) {});
        FAIL() << "written";
    } catch (const tv::FormatError &e) {
        EXPECT_EQ(e.what(), decoded);
    }
}

namespace {

// The file handed to writeTgaAsBmp through its reading function, in pieces
// of `pieceBytes`: what it writes put together as writtenInBands does, and
// every read checked to stay inside the file, to read no byte twice and
// never more than a piece's worth of pixel data at a time.
Bytes writtenFromPieces(const Bytes &file, std::size_t pieceBytes, std::vector<std::string> *progress = nullptr)
{
    Bytes out;
    std::vector<std::uint8_t> read(file.size(), 0);
    std::size_t largest = 0;
    const tv::TgaReadFn reader = [&](std::uint64_t offset, std::uint8_t *into, std::size_t n) {
        EXPECT_LE(offset + n, file.size());
        if (offset + n > file.size())
            throw tv::FileError("read past the end");
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_EQ(read[offset + i]++, 0) << "byte " << offset + i << " read twice";
        std::copy_n(file.begin() + std::ptrdiff_t(offset), n, into);
        largest = std::max(largest, n);
    };
    const std::size_t size = tv::writeTgaAsBmp(
        file.size(), reader,
        [&](std::uint64_t offset, const std::uint8_t *data, std::size_t n) {
            if (out.size() < offset + n)
                out.resize(offset + n);
            std::copy_n(data, n, out.begin() + std::ptrdiff_t(offset));
        },
        [&](std::string_view t) {
            if (progress)
                progress->emplace_back(t);
        },
        {}, pieceBytes);
    EXPECT_EQ(out.size(), size);
    // Pieces hold at least one packet (513 bytes at 32 bits); the fixtures'
    // image IDs and colour maps are shorter.
    EXPECT_LE(largest, std::max<std::size_t>(pieceBytes, 513));
    return out;
}

// Piece sizes below a packet, at odd sizes that cut packets, rows and
// pixels anywhere, and the size the programs use.
const std::size_t kPieceSizes[] = {1, 517, 1000, 4099, tv::kTgaReadPieceBytes};

} // namespace

// Read from its file a piece at a time, every picture gives the same BMP
// file as from memory, with the same texts.
TEST_P(DecodesTga, ReadInPiecesAsFromMemory)
{
    const Case &c = GetParam();
    tv::BmpStream expected;
    tv::WriteBMP32ToStream(expected, c.pixels, c.width, c.height);
    for (const std::size_t piece : kPieceSizes) {
        std::vector<std::string> progress;
        EXPECT_EQ(writtenFromPieces(c.file, piece, &progress), expected) << "pieces of " << piece;
        EXPECT_EQ(progress, c.flips ? std::vector<std::string>{"Flipping image..."} : std::vector<std::string>{});
    }
}

// The band picture of WrittenInBandsAsTheBmpFileMadeInMemory, large enough
// for many pieces with packets across their ends, in every stored order.
TEST(DecodesTga, ReadInPiecesAcrossPacketsRowsAndBands)
{
    const std::uint16_t w = 300, h = 500;
    for (const std::size_t p : {3u, 4u}) {
        Bytes stored, data;
        for (std::size_t k = 0, packet = 0; k < std::size_t(w) * h; ++packet) {
            const std::size_t n =
                std::min<std::size_t>(packet % 3 == 0 ? 128 : 1 + packet * 37 % 128, std::size_t(w) * h - k);
            const bool run = packet % 2 == 0;
            data.push_back(std::uint8_t((run ? 0x80 : 0) | (n - 1)));
            for (std::size_t i = 0; i < n; ++i) {
                const Bytes v{std::uint8_t(k + (run ? 0 : i)), std::uint8_t(packet), std::uint8_t(run ? 0 : i),
                              std::uint8_t(k * 3)};
                if (!run || i == 0)
                    data.insert(data.end(), v.begin(), v.begin() + std::ptrdiff_t(p));
                stored.insert(stored.end(), v.begin(), v.begin() + std::ptrdiff_t(p));
            }
            k += n;
        }
        for (const std::uint8_t descriptor : {0x00, 0x10, 0x20, 0x30})
            for (const std::uint8_t type : {2, 10}) {
                Tga t = tga(type, w, h, std::uint8_t(p * 8), type == 2 ? stored : data, descriptor);
                t.idLength = 3;
                t.data.insert(t.data.begin(), {'a', 'b', 'c'});
                const Bytes file = build(t);
                const Bytes expected = tv::decodeTgaToBmp(file).file;
                for (const std::size_t piece : kPieceSizes)
                    EXPECT_EQ(writtenFromPieces(file, piece), expected)
                        << "depth " << p * 8 << " type " << int(type) << " descriptor " << int(descriptor)
                        << " pieces of " << piece;
            }
    }
}

// A refused file is refused with the reason it gets from memory, however
// it is read.
TEST_P(RefusesTga, ReadInPiecesWithTheSameReason)
{
    const Refusal &r = GetParam();
    const std::string decoded = reasonFromMemory(r.file);
    for (const std::size_t piece : kPieceSizes) {
        try {
            writtenFromPieces(r.file, piece);
            FAIL() << "written";
        } catch (const tv::FormatError &e) {
            EXPECT_EQ(e.what(), decoded) << "pieces of " << piece;
        }
    }
}

// A read that fails part-way ends the writing with its error: nothing more
// is read or written.
TEST(DecodesTga, AFailingReadEndsTheWriting)
{
    const Bytes file = build(tga(2, 64, 64, 32, Bytes(64 * 64 * 4, 7)));
    for (const std::size_t failAt : {std::size_t(0), std::size_t(1), std::size_t(5)}) {
        std::size_t reads = 0, writes = 0;
        try {
            tv::writeTgaAsBmp(
                file.size(),
                [&](std::uint64_t offset, std::uint8_t *into, std::size_t n) {
                    if (reads++ == failAt)
                        throw tv::FileError("Read beyond end of file");
                    std::copy_n(file.begin() + std::ptrdiff_t(offset), n, into);
                },
                [&](std::uint64_t, const std::uint8_t *, std::size_t) { ++writes; }, {}, {}, 1024);
            FAIL() << "written";
        } catch (const tv::FileError &e) {
            EXPECT_STREQ(e.what(), "Read beyond end of file");
        }
        EXPECT_EQ(reads, failAt + 1);
        // The BMP header goes out once the TGA header has passed; the one
        // band of this picture only when the pixels are all there.
        EXPECT_EQ(writes, failAt == 0 ? 0u : 1u) << failAt;
    }
}
