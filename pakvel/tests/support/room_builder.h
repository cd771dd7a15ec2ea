// Builds room pictures for tests, the demo file and the benchmarks: strips
// coded with any codec, SMAP blocks, and the ROOM blocks around them.
//
//     using namespace room_fixture;
//     const picture bg = ...;                       // palette indices, row-major
//     lec::bytes r = lec::room({rmhd(bg.width, bg.height), lec::clut(), trns(0),
//                               rmim(smap(bg, {108})), obim(7, 16, 8, {smap(door, {44})})});
//
// The encoder writes each code the cheapest way it knows (a run from 14
// pixels on, a small step where it fits); decoding its output gives the
// picture back exactly.
#pragma once

#include "lec_builder.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace room_fixture {

using lec::bytes;

struct picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;   // row-major
    std::uint8_t at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

inline bytes le16(unsigned v)
{
    return {std::uint8_t(v), std::uint8_t(v >> 8)};
}

inline bytes le32(std::uint32_t v)
{
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

// Bits from each byte's lowest up; a value lowest bit first.
struct bit_writer {
    bytes out;
    int used = 8;   // bits used of the last byte
    void bit(unsigned b)
    {
        if (used == 8) {
            out.push_back(0);
            used = 0;
        }
        out.back() = std::uint8_t(out.back() | ((b & 1) << used));
        ++used;
    }
    void bits(const char *code)
    {
        for (; *code; ++code)
            bit(*code == '1');
    }
    void value(unsigned v, int count)
    {
        for (int i = 0; i < count; ++i)
            bit(v >> i);
    }
};

enum class family { raw, basic, complex };

inline family family_of(int codec)
{
    if (codec == 1)
        return family::raw;
    const int base = codec - codec % 10;
    if (codec % 10 < 4 || codec % 10 > 8)
        throw std::invalid_argument("codec " + std::to_string(codec) + " is not known");
    if (base == 10 || base == 20 || base == 30 || base == 40)
        return family::basic;
    if (base == 60 || base == 80 || base == 100 || base == 120)
        return family::complex;
    throw std::invalid_argument("codec " + std::to_string(codec) + " is not known");
}

inline bool columns_of(int codec)
{
    return (codec >= 14 && codec <= 18) || (codec >= 34 && codec <= 38);
}

// Strip `strip` of the picture in the order `codec` stores it.
inline std::vector<std::uint8_t> strip_pixels(const picture &p, int strip, int codec)
{
    std::vector<std::uint8_t> out;
    if (columns_of(codec)) {
        for (int x = 0; x < 8; ++x)
            for (int y = 0; y < p.height; ++y)
                out.push_back(p.at(strip * 8 + x, y));
    } else {
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < 8; ++x)
                out.push_back(p.at(strip * 8 + x, y));
    }
    return out;
}

// One strip: its codec byte, first colour and bit stream.
inline bytes encode_strip(const std::vector<std::uint8_t> &pixels, int codec)
{
    const family kind = family_of(codec);
    bytes out{std::uint8_t(codec)};
    if (kind == family::raw) {
        lec::append(out, pixels);
        return out;
    }
    const int bits = codec % 10;
    auto new_colour = [&](bit_writer &w, std::uint8_t c) {
        if (c >> bits)
            throw std::invalid_argument("colour " + std::to_string(c) + " does not fit codec " + std::to_string(codec));
        w.bits("10");
        w.value(c, bits);
    };
    out.push_back(pixels.at(0));
    bit_writer w;
    std::uint8_t colour = pixels[0];
    if (kind == family::basic) {
        std::uint8_t step = 1;
        for (std::size_t k = 1; k < pixels.size(); ++k) {
            const std::uint8_t c = pixels[k];
            if (c == colour) {
                w.bit(0);
            } else if (c == std::uint8_t(colour - step)) {
                w.bits("110");
            } else if (c == std::uint8_t(colour + step)) {
                w.bits("111");
                step = std::uint8_t(-step);
            } else {
                new_colour(w, c);
                step = 1;
            }
            colour = c;
        }
    } else {
        for (std::size_t k = 1; k < pixels.size();) {
            std::size_t same = 0;
            while (k + same < pixels.size() && pixels[k + same] == colour && same < 255)
                ++same;
            if (same >= 14) {
                w.bits("11");
                w.value(4, 3);
                w.value(unsigned(same), 8);
                k += same;
                continue;
            }
            const std::uint8_t c = pixels[k];
            const int d = std::int8_t(std::uint8_t(c - colour));
            if (c == colour)
                w.bit(0);
            else if (d >= -4 && d <= 3) {
                w.bits("11");
                w.value(unsigned(d + 4), 3);
            } else
                new_colour(w, c);
            colour = c;
            ++k;
        }
    }
    lec::append(out, w.out);
    return out;
}

// A SMAP block: `codecs` gives each strip's codec, the last one repeated
// for the strips after it.
inline bytes smap(const picture &p, const std::vector<int> &codecs)
{
    if (p.width % 8 != 0 || codecs.empty())
        throw std::invalid_argument("a picture in strips is a multiple of 8 pixels wide");
    const std::size_t strips = std::size_t(p.width / 8);
    std::vector<bytes> coded;
    for (std::size_t s = 0; s < strips; ++s)
        coded.push_back(encode_strip(strip_pixels(p, int(s), codecs[std::min(s, codecs.size() - 1)]),
                                     codecs[std::min(s, codecs.size() - 1)]));
    bytes body;
    std::uint32_t at = std::uint32_t(8 + 4 * strips);
    for (const bytes &c : coded) {
        lec::append(body, le32(at));
        at += std::uint32_t(c.size());
    }
    for (const bytes &c : coded)
        lec::append(body, c);
    return lec::block("SMAP", body);
}

// A SMAP of hand-made strips, each given whole (codec byte first).
inline bytes smap_of_strips(const std::vector<bytes> &strips)
{
    bytes body;
    std::uint32_t at = std::uint32_t(8 + 4 * strips.size());
    for (const bytes &s : strips) {
        lec::append(body, le32(at));
        at += std::uint32_t(s.size());
    }
    for (const bytes &s : strips)
        lec::append(body, s);
    return lec::block("SMAP", body);
}

inline bytes rmhd(int width, int height, int objects = 0)
{
    return lec::block("RMHD", lec::cat({le16(unsigned(width)), le16(unsigned(height)), le16(unsigned(objects))}));
}

inline bytes trns(int colour)
{
    return lec::block("TRNS", le16(unsigned(colour)));
}

inline std::string image_tag(int state)
{
    static const char digits[] = "0123456789ABCDEF";
    return std::string("IM") + digits[(state >> 4) & 15] + digits[state & 15];
}

// The background: RMIM { RMIH, IM00 { SMAP, z-planes } }.
inline bytes rmim(const bytes &smap_block, int zplanes = 0)
{
    bytes im00 = smap_block;
    for (int z = 1; z <= zplanes; ++z)
        lec::append(im00, lec::block("ZP" + image_tag(z).substr(2), lec::raw("mask")));
    return lec::block("RMIM", {lec::block("RMIH", le16(unsigned(zplanes))), lec::block("IM00", im00)});
}

inline bytes imhd(int id, int images, int x, int y, int width, int height)
{
    return lec::block("IMHD", lec::cat({le16(unsigned(id)),
                                        le16(unsigned(images)),
                                        le16(0),
                                        {0, 0},
                                        le16(unsigned(x)),
                                        le16(unsigned(y)),
                                        le16(unsigned(width)),
                                        le16(unsigned(height))}));
}

// One object's pictures, state 1 onwards.
inline bytes obim(int id, int x, int y, int width, int height, const std::vector<bytes> &state_smaps)
{
    bytes body = imhd(id, int(state_smaps.size()), x, y, width, height);
    for (std::size_t s = 0; s < state_smaps.size(); ++s)
        lec::append(body, lec::block(image_tag(int(s) + 1), state_smaps[s]));
    return lec::block("OBIM", body);
}

// The LOFF table's positions pointed at each ROOM, as the games have them
// (lec::lec_file leaves them 0).
inline bytes with_room_positions(bytes plain)
{
    const std::size_t rooms = plain.at(16);
    std::size_t at = 17 + 5 * rooms;
    for (std::size_t r = 0; r < rooms; ++r) {
        const std::uint32_t room = std::uint32_t(at + 8);
        for (int i = 0; i < 4; ++i)
            plain.at(17 + 5 * r + 1 + std::size_t(i)) = std::uint8_t(room >> (8 * i));
        at += (std::uint32_t(plain.at(at + 4)) << 24) | (std::uint32_t(plain.at(at + 5)) << 16) |
              (std::uint32_t(plain.at(at + 6)) << 8) | plain.at(at + 7);
    }
    return plain;
}

}   // namespace room_fixture
