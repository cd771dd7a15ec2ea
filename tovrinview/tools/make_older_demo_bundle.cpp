// Writes the older-layout demo bundle beside the newer one: the kinds of
// entries such bundles hold, plain lower-case names, mostly without folders.
// Only the text and the bitmap open in a window; the others show their type.
#include "BMPTools.h"
#include "OlderBundleBuilder.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

// A short 8-bit mono WAV: one falling tone.
std::vector<std::uint8_t> toneWav()
{
    constexpr std::uint32_t rate = 11025;
    constexpr std::uint32_t frames = rate / 2;
    std::vector<std::uint8_t> w;
    auto text = [&](const char *s) { w.insert(w.end(), s, s + 4); };
    auto le = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            w.push_back(std::uint8_t(v >> (8 * i)));
    };
    text("RIFF");
    le(36 + frames, 4);
    text("WAVE");
    text("fmt ");
    le(16, 4);
    le(1, 2); // PCM
    le(1, 2); // mono
    le(rate, 4);
    le(rate, 4); // bytes a second
    le(1, 2); // block size
    le(8, 2); // bits per sample
    text("data");
    le(frames, 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double v = 0.3 * std::exp(-4.0 * t) * std::sin(2 * M_PI * (660.0 - 300.0 * t) * t);
        w.push_back(std::uint8_t(128 + std::lround(v * 127)));
    }
    return w;
}

// A 32-bit BMP of a night sky: a dark gradient with a pale moon.
std::vector<std::uint8_t> skyBmp(int w, int h)
{
    std::vector<std::uint8_t> pixels;
    pixels.reserve(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int dx = x - w * 3 / 4, dy = y - h / 3;
            const bool moon = dx * dx + dy * dy < (h / 6) * (h / 6);
            const std::uint8_t shade = std::uint8_t(20 + 80 * y / (h - 1));
            pixels.insert(pixels.end(), {moon ? std::uint8_t(200) : std::uint8_t(shade + 40),
                                         moon ? std::uint8_t(230) : std::uint8_t(shade / 2),
                                         moon ? std::uint8_t(240) : std::uint8_t(shade / 3), 255});
        }
    tv::BmpStream bmp;
    tv::WriteBMP32ToStream(bmp, pixels, w, h);
    return bmp;
}

// Stand-in bytes for the kinds the viewer names but does not decode.
std::vector<std::uint8_t> filler(const char *tag, std::size_t size)
{
    std::vector<std::uint8_t> b(tag, tag + std::char_traits<char>::length(tag));
    for (std::size_t i = b.size(); i < size; ++i)
        b.push_back(std::uint8_t((i * 37) ^ (i >> 3)));
    return b;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.lab\n", argv[0]);
        return 2;
    }
    tvtest::OlderBundleBuilder b;
    b.add("readme.txt", "Tovrin resource viewer: a demo bundle of the older LAB layout.\r\n"
                        "Its header is 16 bytes long and its names are stored as plain text.\r\n"
                        "Caf\xE9 au lait costs 3 \x80.\r\n");
    b.add("mo_night.bmp", skyBmp(160, 100));
    b.add("mo_ta.set", "section: setups\r\n  setup mo_ta\r\n  background mo_ta.bm\r\n  zbuffer mo_ta.zbm\r\n");
    b.add("mo_ta.bm", filler("BM  F\0\0\0", 600));
    b.add("mo_ta.zbm", filler("BM  F\0\0\0", 300));
    b.add("mo.cmp", filler("CMP ", 772));
    b.add("mannysuit.3do", filler("LDOM", 900));
    b.add("mannysuit.mat", filler("MAT ", 400));
    b.add("ma_walk.key", filler("FYEK", 500));
    b.add("intro.snm", filler("SANM", 700));
    b.add("theme.imu", filler("iMUS", 800));
    b.add("hello.wav", toneWav());
    b.add("scripts\\boot.lua", "-- start-up script\r\nprint(\"hello\")\r\n");
    b.add("empty.txt", "");
    try {
        tvtest::writeFile(argv[1], b.bytes());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
