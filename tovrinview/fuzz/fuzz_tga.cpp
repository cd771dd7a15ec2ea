// TGA entries on any bytes, the way the viewer decodes them: plain bytes
// straight to the decoder, gzip-packed ones (1F 8B) unpacked in memory
// first. A picture within the (small) limits, or an error.
#include "FuzzLimits.h"
#include "GzipUnpack.h"
#include "PictureEntry.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        const tv::DecodedImage img =
            tv::decodePictureEntry(tv::PictureKind::Tga, {data, size}, "fuzz.tga", {}, fuzzlimits::kPictureLimits);
        const auto bytes = tv::pictureBytes(img.width, img.height, fuzzlimits::kPictureLimits);
        FUZZ_CHECK(bytes.has_value());
        FUZZ_CHECK(img.pixels.size() == *bytes);
    } catch (const tv::Error &) {
    }
    return 0;
}
