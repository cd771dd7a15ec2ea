// Writes the room decoder's fuzz seeds: one small ROOM block for every
// codec family and pixel order, each with a transparent colour and an object
// of two states.
//
//   make_room_seeds <folder>
#include "room_builder.h"

#include <cstdio>
#include <string>

using namespace room_fixture;

namespace {

picture gradient(int width, int height, int bits, int seed)
{
    picture p{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.pixels.push_back(std::uint8_t((y < height / 2 ? 2 : (x / 3 + y + seed)) % (1 << bits)));
    return p;
}

}   // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_room_seeds <folder>\n");
        return 2;
    }
    try {
        for (const int codec : {1, 14, 18, 24, 28, 34, 38, 44, 48, 64, 68, 84, 88, 104, 108, 124, 128}) {
            const int bits = codec == 1 ? 8 : codec % 10;
            const picture bg = gradient(16, 20, bits, codec), door = gradient(8, 6, bits, 1);
            const bytes palette = codec % 20 == 8 ? lec::pals(lec::apal()) : lec::clut();
            const bytes room =
                lec::block("ROOM", {rmhd(16, 20, 1), palette, trns(2), rmim(smap(bg, {codec}), 1),
                                    obim(5, 8, 4, 8, 6, {smap(door, {codec}), smap(door, {codec == 1 ? 1 : 108})})});
            lec::write_file(std::string(argv[1]) + "/codec" + std::to_string(codec) + ".room", room);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "make_room_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
