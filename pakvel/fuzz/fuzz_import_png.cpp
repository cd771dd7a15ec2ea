// The import's PNG reader on any bytes, then the matching of its pixels to
// a costume's colours: pixels of the size the header gave within the
// limits, or a message (as libpng alone reads it); colour slots all below the palette, or a refusal.
#include "import.h"
#include "png_reader.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const outcome<png_picture> read = read_png(std::span(data, size));
    // The short road for plain indexed files takes only what libpng reads
    // alike: the same pixels, or libpng's own reason.
    const outcome<png_picture> reference = read_png_with_libpng(std::span(data, size));
    FUZZ_CHECK(read.ok() == reference.ok() && read.error == reference.error);
    if (read.ok())
        FUZZ_CHECK(read.value.width == reference.value.width && read.value.height == reference.value.height &&
                   read.value.indexed == reference.value.indexed && read.value.pixels == reference.value.pixels);
    if (!read.ok()) {
        FUZZ_CHECK(!read.error.empty());
        return 0;
    }
    const png_picture &p = read.value;
    FUZZ_CHECK(p.width >= 1 && p.height >= 1 && p.width <= max_png_side && p.height <= max_png_side);
    FUZZ_CHECK(std::uint64_t(p.width) * p.height <= max_png_pixels);
    FUZZ_CHECK(p.pixels.size() == std::size_t(p.width) * p.height * (p.indexed ? 1 : 4));

    // Slot m of the palette is (m, 0, 255 - m), as the test rooms have them.
    std::vector<rgb8> palette;
    for (int m = 0; m < 16; ++m)
        palette.push_back(rgb8{std::uint8_t(m), 0, std::uint8_t(255 - m)});
    const outcome<std::vector<std::uint8_t>> slots = png_slots(p, palette, {}, "fuzz.png");
    if (slots.ok()) {
        FUZZ_CHECK(slots.value.size() == std::size_t(p.width) * p.height);
        for (std::uint8_t m : slots.value)
            FUZZ_CHECK(m < palette.size());
    } else {
        FUZZ_CHECK(slots.error.starts_with("fuzz.png: pixel ("));
    }
    return 0;
}
