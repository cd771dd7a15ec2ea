// Writes a small, valid LEC file for the end-to-end tests: one room with a
// palette and one costume holding a single 2x2 image.
//   make_test_lec <output path>
#include "lec_builder.h"

#include <cstdio>
#include <exception>

namespace {

// A 16-colour costume in the older layout (header at byte 8, offsets counted
// from byte 2): table 0 holds one 2x2 image painted by a single run.
lec::bytes tiny_costume_payload()
{
    lec::bytes p;
    p.push_back(0);   // byte 8: not used
    p.push_back(0x58);   // byte 9: 16 colours
    for (int i = 0; i < 16; ++i)
        p.push_back(std::uint8_t(i));   // colour map
    p.insert(p.end(), {0, 0});   // not used
    auto le16 = [&p](int v) { p.insert(p.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
    le16(60);   // table 0: its image list at byte 62
    for (int t = 1; t < 16; ++t)
        le16(62);   // the others start where table 0 ends: 1 image in table 0
    le16(0);   // byte 60: animation record 0, not defined
    le16(62);   // image 0 of table 0 at byte 64
    le16(2);   // width
    le16(2);   // height
    le16(-1);   // x
    le16(-2);   // y
    le16(0);
    le16(0);
    p.push_back(0x14);   // colour 1, run of 4
    return p;
}

}   // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_test_lec <output path>\n");
        return 2;
    }
    try {
        using namespace lec;
        write_file(argv[1], xor_coded(lec_file({lflf(room({clut()}), {cost(tiny_costume_payload())})})));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "make_test_lec: %s\n", e.what());
        return 1;
    }
    return 0;
}
