// A small PCX reader for checking the pictures the browser saves: 24-bit
// (three planes of 8 bits) and 8-bit with the palette at the end.
// Independent of Allegro so that it checks the files, not the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pcx {

struct rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const rgb &) const = default;
};

struct picture {
    int width = 0;
    int height = 0;
    int planes = 0;
    std::vector<rgb> pixels;   // row by row, top row first
    rgb at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// Decodes PCX bytes; false with `error` set when the data is not a PCX this
// reader understands or ends early.
inline bool decode(const std::vector<std::uint8_t> &data, picture &out, std::string &error)
{
    auto u16 = [&](std::size_t at) { return int(data[at] | (data[at + 1] << 8)); };
    if (data.size() < 128 || data[0] != 0x0A || data[2] != 1 || data[3] != 8) {
        error = "not an 8-bit run-length PCX file";
        return false;
    }
    const int xmin = u16(4), ymin = u16(6), xmax = u16(8), ymax = u16(10);
    out.planes = data[65];
    const int bytes_per_line = u16(66);
    if (xmax < xmin || ymax < ymin || (out.planes != 3 && out.planes != 1)) {
        error = "unsupported PCX layout";
        return false;
    }
    out.width = xmax - xmin + 1;
    out.height = ymax - ymin + 1;
    if (bytes_per_line < out.width) {
        error = "PCX line shorter than the picture";
        return false;
    }

    const std::size_t line_bytes = std::size_t(bytes_per_line) * std::size_t(out.planes);
    const std::size_t need = line_bytes * std::size_t(out.height);
    std::vector<std::uint8_t> raw;
    raw.reserve(need);
    std::size_t pos = 128;
    while (raw.size() < need) {
        if (pos >= data.size()) {
            error = "PCX pixel data ends early";
            return false;
        }
        std::uint8_t c = data[pos++];
        std::size_t count = 1;
        if ((c & 0xC0) == 0xC0) {
            count = c & 0x3F;
            if (pos >= data.size()) {
                error = "PCX pixel data ends early";
                return false;
            }
            c = data[pos++];
        }
        for (std::size_t i = 0; i < count && raw.size() < need; ++i)
            raw.push_back(c);
    }

    std::vector<rgb> palette(256);
    if (out.planes == 1) {
        if (data.size() < 769 || data[data.size() - 769] != 0x0C) {
            error = "8-bit PCX without a palette";
            return false;
        }
        const std::size_t p = data.size() - 768;
        for (int i = 0; i < 256; ++i)
            palette[i] = rgb{data[p + 3 * i], data[p + 3 * i + 1], data[p + 3 * i + 2]};
    }

    out.pixels.assign(std::size_t(out.width) * std::size_t(out.height), rgb{});
    for (int y = 0; y < out.height; ++y) {
        const std::uint8_t *line = raw.data() + std::size_t(y) * line_bytes;
        for (int x = 0; x < out.width; ++x) {
            rgb &px = out.pixels[std::size_t(y) * std::size_t(out.width) + std::size_t(x)];
            if (out.planes == 3)
                px = rgb{line[x], line[bytes_per_line + x], line[2 * bytes_per_line + x]};
            else
                px = palette[line[x]];
        }
    }
    return true;
}

inline bool read_file(const std::string &path, picture &out, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return decode(data, out, error);
}

}   // namespace pcx
