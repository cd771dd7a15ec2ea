// Reads a picture file with Pillow, an independent reader: Debian's
// python3-pil under /usr/bin/python3 (the python3 first on PATH may be
// another interpreter without it).
#pragma once

#include "Process.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace tvtest {

struct PillowPicture {
    bool ok = false;
    std::string error;  // Python's complaint when !ok
    std::string format; // "PNG", "BMP"
    std::string mode;   // "RGB", "RGBA", ...
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba; // top row first, 4 bytes a pixel
};

inline PillowPicture readWithPillow(const std::string &path)
{
    static const char *kScript = "import sys\n"
                                 "from PIL import Image\n"
                                 "im = Image.open(sys.argv[1])\n"
                                 "im.load()\n"
                                 "sys.stdout.write('%s %s %d %d\\n' % (im.format, im.mode, im.width, im.height))\n"
                                 "sys.stdout.flush()\n"
                                 "sys.stdout.buffer.write(im.convert('RGBA').tobytes())\n";
    const ProcessResult r = runProcess("/usr/bin/python3", {"-c", kScript, path});
    PillowPicture p;
    const auto newline = r.out.find('\n');
    if (r.exitCode != 0 || newline == std::string::npos) {
        p.error = r.err;
        return p;
    }
    std::istringstream head(r.out.substr(0, newline));
    head >> p.format >> p.mode >> p.width >> p.height;
    p.rgba.assign(r.out.begin() + std::ptrdiff_t(newline + 1), r.out.end());
    p.ok = true;
    return p;
}

// Our pixel arrays (blue, green, red, fourth byte) in Pillow's RGBA order.
inline std::vector<std::uint8_t> bgraToRgba(const std::vector<std::uint8_t> &bgra)
{
    std::vector<std::uint8_t> out(bgra.size());
    for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) {
        out[i] = bgra[i + 2];
        out[i + 1] = bgra[i + 1];
        out[i + 2] = bgra[i];
        out[i + 3] = bgra[i + 3];
    }
    return out;
}

} // namespace tvtest
