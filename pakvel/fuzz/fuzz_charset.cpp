// The charset codec on any bytes, read as one decoded CHAR block: an error,
// or glyphs that keep what the reader promises and that encode back to the
// very bytes read, and, laid out anew, to a block that reads as the same.
#include "charset.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const outcome<charset> got = decode_charset(data, size);
    if (!got.ok())
        return 0;
    const charset &c = got.value;
    FUZZ_CHECK(charset_depth_allowed(c.bits_per_pixel));
    FUZZ_CHECK(c.count >= 0 && c.count <= charset_glyphs);
    FUZZ_CHECK(c.stored.size() <= size);
    for (int byte = 0; byte < charset_glyphs; ++byte) {
        const charset_glyph &g = c.glyphs[std::size_t(byte)];
        FUZZ_CHECK(!g.present || byte < c.count);
        FUZZ_CHECK(g.pixels.size() == std::size_t(g.width) * std::size_t(g.height));
        for (const std::uint8_t p : g.pixels)
            FUZZ_CHECK((p >> c.bits_per_pixel) == 0);
    }
    const outcome<std::vector<std::uint8_t>> kept = encode_charset(c);
    FUZZ_CHECK(kept.ok() && kept.value == c.stored);
    charset fresh = c;
    fresh.stored.clear();
    const outcome<std::vector<std::uint8_t>> anew = encode_charset(fresh);
    FUZZ_CHECK(anew.ok());
    const outcome<charset> back = decode_charset(anew.value.data(), anew.value.size());
    FUZZ_CHECK(back.ok() && back.value == c);
    return 0;
}
