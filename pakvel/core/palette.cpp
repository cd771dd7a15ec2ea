#include "palette.h"

#include "blocks.h"

palette_result decode_palette_block(const unsigned char *data, std::size_t size, std::size_t block)
{
    constexpr std::size_t palette_bytes = 256 * 3;
    palette_result result;
    if ((!block_has_tag(data, size, block, "CLUT") && !block_has_tag(data, size, block, "APAL")) ||
        block_extent(data, size, block) < block_header_size + palette_bytes) {
        result.error = "The file has an invalid palette block";
        return result;
    }
    const unsigned char *p = data + block + block_header_size;
    for (rgb8 &entry : result.value) {
        entry = rgb8{p[0], p[1], p[2]};
        p += 3;
    }
    return result;
}
