// Tile assembly on any unpacked bytes: a 640 x 480 screen, or FormatError.
#include "TileDecoder.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        const tv::DecodedImage img = tv::AssembleTiles({data, size});
        FUZZ_CHECK(img.width == 640 && img.height == 480);
        FUZZ_CHECK(img.pixels.size() == std::size_t(640) * 480 * 4);
    } catch (const tv::FormatError &) {
    }
    return 0;
}
