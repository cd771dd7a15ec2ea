// Writes the demo bundle that `make run` offers a new user: a few entries of
// different types, among them TGA and BMP pictures the viewer can show.
#include "BMPTools.h"
#include "BundleBuilder.h"
#include "PictureFixtures.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// An uncompressed true-colour TGA with a colour gradient, top row first.
std::vector<std::uint8_t> gradientTga(int w, int h, int depth)
{
    std::vector<std::uint8_t> t(18, 0);
    t[2] = 2;
    t[17] = 0x20;
    t[12] = std::uint8_t(w), t[13] = std::uint8_t(w >> 8);
    t[14] = std::uint8_t(h), t[15] = std::uint8_t(h >> 8);
    t[16] = std::uint8_t(depth);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            t.push_back(std::uint8_t(255 * y / (h - 1))); // blue
            t.push_back(std::uint8_t(128 + 127 * x / (w - 1))); // green
            t.push_back(std::uint8_t(255 * x / (w - 1))); // red
            if (depth == 32)
                t.push_back(255);
        }
    return t;
}

// A 32-bit BMP of a colour gradient.
std::vector<std::uint8_t> gradientBmp(int w, int h)
{
    std::vector<std::uint8_t> pixels;
    pixels.reserve(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            pixels.push_back(std::uint8_t(255 * x / (w - 1))); // blue
            pixels.push_back(std::uint8_t(255 * y / (h - 1))); // green
            pixels.push_back(std::uint8_t(255 - 255 * x / (w - 1))); // red
            pixels.push_back(255);
        }
    tv::BmpStream bmp;
    tv::WriteBMP32ToStream(bmp, pixels, w, h);
    return bmp;
}

// A small 32-bit BMP: a dark frame around a ring on a light ground.
std::vector<std::uint8_t> logoBmp(int size)
{
    std::vector<std::uint8_t> pixels;
    const int c = size / 2;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int d2 = (x - c) * (x - c) + (y - c) * (y - c);
            const bool frame = x < 2 || y < 2 || x >= size - 2 || y >= size - 2;
            const bool ring = d2 <= (c - 6) * (c - 6) && d2 >= (c - 14) * (c - 14);
            const std::uint8_t b = frame ? 40 : ring ? 30 : 230;
            const std::uint8_t g = frame ? 40 : ring ? 120 : 230;
            const std::uint8_t r = frame ? 40 : ring ? 220 : 210;
            pixels.insert(pixels.end(), {b, g, r, 255});
        }
    tv::BmpStream bmp;
    tv::WriteBMP32ToStream(bmp, pixels, size, size);
    return bmp;
}

// A short AIFF sound: two decaying notes, 16-bit mono.
std::vector<std::uint8_t> chimeAiff()
{
    constexpr std::uint32_t rate = 22050;
    constexpr std::uint32_t frames = rate * 8 / 10;
    auto be16 = [](std::vector<std::uint8_t> &b, std::uint32_t v) {
        b.push_back(std::uint8_t(v >> 8));
        b.push_back(std::uint8_t(v));
    };
    auto be32 = [&](std::vector<std::uint8_t> &b, std::uint32_t v) {
        be16(b, v >> 16);
        be16(b, v & 0xFFFF);
    };
    std::vector<std::uint8_t> a;
    a.insert(a.end(), {'F', 'O', 'R', 'M'});
    be32(a, 4 + (8 + 18) + (8 + 8 + frames * 2));
    a.insert(a.end(), {'A', 'I', 'F', 'F', 'C', 'O', 'M', 'M'});
    be32(a, 18);
    be16(a, 1); // channels
    be32(a, frames); // sample frames
    be16(a, 16); // bits per sample
    // The rate as an 80-bit extended number: exponent, then the mantissa
    // with its leading one at the top.
    int top = 31;
    while (!(rate >> top))
        --top;
    be16(a, std::uint32_t(16383 + top));
    be32(a, rate << (31 - top));
    be32(a, 0);
    a.insert(a.end(), {'S', 'S', 'N', 'D'});
    be32(a, 8 + frames * 2);
    be32(a, 0); // offset
    be32(a, 0); // block size
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const bool second = i >= frames / 3;
        const double since = second ? t - double(frames / 3) / rate : t;
        const double v = 0.4 * std::exp(-6.0 * since) * std::sin(2 * M_PI * (second ? 784.0 : 523.25) * t);
        be16(a, std::uint32_t(std::uint16_t(std::int16_t(std::lround(v * 32767)))));
    }
    return a;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.lab\n", argv[0]);
        return 2;
    }
    tvtest::BundleBuilder b;
    b.add("textures\\sky.tga", gradientTga(96, 64, 24));
    b.add("textures\\logo.tga", tgatest::gzip(gradientTga(48, 48, 32)));
    b.add("bitmaps\\gradient.bmp", gradientBmp(320, 200));
    b.add("LOGO.BMP", logoBmp(64));
    b.add("data\\credits.tab", "Tovrin resource viewer demo bundle\r\n"
                               "credits\tCredits\r\n"
                               "start\tNew game\r\n"
                               "quit\tQuit\r\n");
    b.add("models\\crate.sur", "surface crate\r\n  texture crate_side.tga\r\n  shininess 0.2\r\n");
    b.add("scripts\\_system.lua", "-- start-up script\r\nprint(\"hello\")\r\n");
    b.add("voices\\hello.wvc", std::vector<std::uint8_t>(64, 0x55));
    b.add("empty.tab", std::vector<std::uint8_t>{});

    // Text window: a dialogue table in the Windows code page (accents, the
    // euro sign, a tab between key and line, a stray zero byte shown as "␀")
    // and a surface description with Unix line ends.
    b.add("text\\dialog.tab", std::string("# key\tline\r\n"
                                          "greet\tBonjour! Un caf\xE9 cr\xE8me?\r\n"
                                          "price\tThat will be 3 \x80, se\xF1or.\r\n"
                                          "quote\t\x93Never pay more than 2 \x80.\x94\r\n"
                                          "broken\tA zero byte: [") +
                                  std::string(1, '\0') + "]\r\n");
    b.add("models\\barrel.sur", "surface barrel\n"
                                "  texture barrel_wood.tga\n"
                                "  texture barrel_ring.tga\n"
                                "  shininess 0.6\n");
    b.add("voices\\chime.aif", chimeAiff());
    // Pictures of every kind the viewer decodes: run-length TGA images (one
    // gzip-packed), a packed tile screen, a LAF font and an 8-bit bitmap.
    for (const picturetest::DemoPicture &p : picturetest::demoPictures())
        b.add(p.name, p.bytes);

    try {
        tvtest::writeFile(argv[1], b.bytes());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
