// The strip encoder on any pixels: every strip it writes, and every strip
// any codec it accepts writes, decodes back to the same pixels, and its
// choice is never longer than another codec of its kind.
//
// Input: one byte of height (1-64), one of flags (bit 0: a transparent
// strip), then the pixels, repeated when the input is shorter.
#include "fuzz_check.h"
#include "room_encode.h"
#include "room_image.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// The strip decoded as a SMAP of one strip; false when it does not decode.
bool decodes_to(const std::vector<std::uint8_t> &coded, std::size_t height, const std::vector<std::uint8_t> &rows)
{
    const std::uint32_t size = std::uint32_t(12 + coded.size());
    std::vector<std::uint8_t> smap = {'S',
                                      'M',
                                      'A',
                                      'P',
                                      std::uint8_t(size >> 24),
                                      std::uint8_t(size >> 16),
                                      std::uint8_t(size >> 8),
                                      std::uint8_t(size),
                                      12,
                                      0,
                                      0,
                                      0};
    smap.insert(smap.end(), coded.begin(), coded.end());
    room_picture picture;
    picture.width = 8;
    picture.height = int(height);
    std::uint64_t codecs[3] = {};
    return decode_smap(smap.data(), smap.size(), 0, -1, false, picture, codecs).empty() && picture.pixels == rows;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    const std::size_t height = 1 + data[0] % 64;
    const bool transparent = data[1] & 1;
    std::vector<std::uint8_t> rows(8 * height);
    for (std::size_t k = 0; k < rows.size(); ++k)
        rows[k] = data[2 + k % (size - 2)];

    const std::vector<std::uint8_t> chosen = encode_strip(rows.data(), height, transparent);
    FUZZ_CHECK(decodes_to(chosen, height, rows));
    for (const int base : {0, 10, 20, 30, 40, 60, 80, 100, 120})
        for (int bits = 4; bits <= 8; ++bits) {
            const int codec = base == 0 ? 1 : base + bits;
            const std::vector<std::uint8_t> coded = encode_strip_with(rows.data(), height, codec);
            if (coded.empty())
                continue;
            FUZZ_CHECK(decodes_to(coded, height, rows));
            const bool hides = base == 30 || base == 40 || base == 80 || base == 120;
            if (hides == transparent)
                FUZZ_CHECK(chosen.size() <= coded.size());
            if (base == 0)
                break;
        }
    return 0;
}
