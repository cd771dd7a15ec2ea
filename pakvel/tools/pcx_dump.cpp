// Prints a PCX picture as text for the end-to-end tests: "width height", then
// one line per row with each pixel as rrggbb in hex.
//
//   pcx_dump <file.pcx>
#include "pcx_reader.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: pcx_dump <file.pcx>\n");
        return 2;
    }
    pcx::picture pic;
    std::string error;
    if (!pcx::read_file(argv[1], pic, error)) {
        std::fprintf(stderr, "pcx_dump: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::printf("%d %d\n", pic.width, pic.height);
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x) {
            const pcx::rgb c = pic.at(x, y);
            std::printf("%s%02x%02x%02x%s", x ? " " : "", c.r, c.g, c.b, x + 1 == pic.width ? "\n" : "");
        }
    return 0;
}
