// Reads picture files with Pillow, an independent reader: Debian's
// python3-pil under /usr/bin/python3 (another python3 first on PATH may lack
// it). One interpreter reads every file of a call.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct PillowPicture {
    bool ok = false;
    std::string error; // Pillow's complaint when !ok
    std::string format; // "PNG", "BMP"
    std::string mode; // "P", "RGB", "RGBA", ...
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba; // top row first, 4 bytes a pixel

    std::size_t at(int x, int y) const { return 4 * (std::size_t(y) * std::size_t(width) + std::size_t(x)); }
    std::uint8_t r(int x, int y) const { return rgba[at(x, y)]; }
    std::uint8_t g(int x, int y) const { return rgba[at(x, y) + 1]; }
    std::uint8_t b(int x, int y) const { return rgba[at(x, y) + 2]; }
    std::uint8_t a(int x, int y) const { return rgba[at(x, y) + 3]; }
};

// The pictures by path; a file Pillow cannot read is missing from the map
// and its complaint is in `errors`.
std::map<std::string, PillowPicture> readWithPillow(const std::vector<std::string> &paths, std::string &errors);

PillowPicture readWithPillow(const std::string &path);

// Every frame of an animated picture as a viewer shows it, each frame's
// disposal of the one before applied.
struct PillowAnimation {
    std::string format; // "GIF"
    int width = 0, height = 0;
    int loop = -1; // the loop count, 0 = forever; -1 when the file gives none
    int transparency = -1; // the transparent colour number; -1 when none
    int background = -1; // the background colour number
    std::vector<int> durations; // milliseconds, per frame
    std::vector<int> disposals; // disposal method, per frame
    std::vector<PillowPicture> frames;
};

// The animations by path, as readWithPillow gives pictures.
std::map<std::string, PillowAnimation> readAnimationsWithPillow(const std::vector<std::string> &paths,
                                                                std::string &errors);

// Pixel arrays in blue, green, red, fourth byte order as Pillow's RGBA.
std::vector<std::uint8_t> bgraToRgba(const std::vector<std::uint8_t> &bgra);

} // namespace testsupport
